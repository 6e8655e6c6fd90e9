#include <gtest/gtest.h>

#include "common/failure.h"
#include "reel/reel.h"
#include "reel_fixtures.h"

namespace lumo {
namespace {

using testing::addSource;
using testing::moment;
using testing::photo;
using testing::video;

using testing::failureOf;

Reel threeSources() {
    Reel reel;
    addSource(reel, video(20), {moment(3, 10), moment(10, 90), moment(17, 170)});
    addSource(reel, photo(), {moment(0, 200)});
    addSource(reel, video(12), {moment(2, 40), moment(9, 130)});
    return reel;
}

TEST(Replace, NewFootageSameLengthCaptionKeptRestUnchanged) {
    Reel reel = threeSources();
    Plan plan = reel.cut(15, "9:16", 1);
    ASSERT_GE(plan.shots.size(), 3u);
    for (size_t i = 0; i < plan.shots.size(); ++i)
        plan.shots[i].caption = "字幕" + std::to_string(i);

    for (size_t s = 0; s < plan.shots.size(); ++s) {
        Plan replaced = replaceShot(reel, plan, s);
        EXPECT_EQ(replaced.ratio, "9:16");
        ASSERT_EQ(replaced.shots.size(), plan.shots.size());
        for (size_t i = 0; i < plan.shots.size(); ++i) {
            if (i != s) {
                EXPECT_EQ(replaced.shots[i], plan.shots[i]);
            }
        }
        const Shot& before = plan.shots[s];
        const Shot& after = replaced.shots[s];
        EXPECT_EQ(after.frames, before.frames);
        EXPECT_EQ(after.caption, before.caption);
        // Different footage: the exact shot the search gives, never overlapping any old shot.
        auto expected = reel.candidate(before.frames, plan.shots);
        ASSERT_TRUE(expected.has_value());
        expected->caption = before.caption;
        EXPECT_EQ(after, *expected);
        for (const Shot& old : plan.shots) {
            if (old.asset != after.asset) continue;
            EXPECT_FALSE(after.start < old.start + old.frames &&
                         old.start < after.start + after.frames);
        }
    }
}

TEST(Replace, NothingOfTheSameLengthFails) {
    Reel reel;
    addSource(reel, photo(), {moment(0)});
    Plan plan{"16:9", {Shot{"0", 0, 300, 0.5, 0.5, 1, "海边"}}};
    EXPECT_EQ(failureOf([&] { replaceShot(reel, plan, 0); }),
              "找不到同样时长的备用片段。请添加新素材再试。");
}

TEST(Replace, IndexOutsideThePlanFails) {
    Reel reel = threeSources();
    Plan plan = reel.cut(10, "16:9", 1);
    Plan empty{"16:9", {}};
    struct Case {
        const Plan* plan;
        size_t shot;
    } cases[] = {{&plan, plan.shots.size()}, {&plan, 1000}, {&empty, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { replaceShot(reel, *c.plan, c.shot); }),
                  shotOutsidePlan(std::to_string(c.shot), c.plan->shots.size()));
    }
    EXPECT_EQ(shotOutsidePlan("-1", 3),
              "成片中没有编号为 -1 的镜头（共 3 个镜头，编号从 0 开始）。");
}

TEST(Replace, ShotsFromOutsideWithExtremeValuesDoNotBreakTheSearch) {
    // A plan read from a file may hold any numbers; the search must still answer sanely.
    Reel reel = threeSources();
    Plan plan{"16:9",
              {Shot{"0", INT64_MAX - 5, INT64_MAX, 0.5, 0.5, 1, ""},
               Shot{"2", 0, INT64_MAX, 0.5, 0.5, 1, ""}, Shot{"1", 0, 60, 0.5, 0.5, 1, ""},
               Shot{"0", INT64_MIN, INT64_MAX, 0.5, 0.5, 1, ""}}};
    Plan replaced = replaceShot(reel, plan, 2);
    EXPECT_EQ(replaced.shots[2].frames, 60);
    EXPECT_EQ(replaced.shots[2].asset, "0");  // "2" is covered entirely, the photo is in use
}

}  // namespace
}  // namespace lumo
