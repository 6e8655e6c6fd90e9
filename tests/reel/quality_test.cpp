// The quality guard on hand-made reels: a table of stretches (dark, bright, blurred, shaken, good)
// and what the guarded cut keeps of them; the least poor taken when the good does not suffice;
// old reels refused; an assistant's shot moved off poor footage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reel/quality.h"
#include "reel_fixtures.h"

namespace lumo {
namespace {

using testing::addSource;
using testing::video;

enum class Kind { Good, Dark, Bright, Blurred, Shaken, SlightlyBlurred };

PictureQuality qualityOf(Kind kind) {
    switch (kind) {
        case Kind::Good: return {0.0, 0.0, 300, 0.002};
        case Kind::Dark: return {0.97, 0.0, 2, 0.0};
        case Kind::Bright: return {0.0, 0.9, 12, 0.0};
        case Kind::Blurred: return {0.0, 0.0, 8, 0.001};
        case Kind::Shaken: return {0.0, 0.0, 250, 0.045};
        case Kind::SlightlyBlurred: return {0.0, 0.0, 60, 0.001};
    }
    return {};
}

// One moment a second, at the middle of each second, of stretches of `seconds` s each. The poor
// stretches look the more interesting (detail, sound, a new look), as real pocket and shaken
// footage does to the scoring.
std::vector<Observation> stretches(const std::vector<Kind>& kinds, int seconds) {
    std::vector<Observation> points;
    for (size_t s = 0; s < kinds.size(); ++s) {
        for (int k = 0; k < seconds; ++k) {
            Observation o = testing::moment(static_cast<double>(s * seconds + k) + 0.5,
                                            static_cast<int64_t>(30 * s + 5 * k) % 256);
            const bool poor = kinds[s] != Kind::Good;
            o.detail = poor ? 25 : 8;
            o.rms = poor ? 0.3 : 0.05;
            o.quality = qualityOf(kinds[s]);
            points.push_back(o);
        }
    }
    return points;
}

// Frames of `plan` that lie in [from, to) seconds of source "0".
int64_t framesIn(const Plan& plan, int from, int to) {
    int64_t count = 0;
    for (const Shot& shot : plan.shots) {
        if (shot.asset != "0") continue;
        count += std::max<int64_t>(
            0, std::min<int64_t>(shot.start + shot.frames, to * 30) - std::max<int64_t>(shot.start, from * 30));
    }
    return count;
}

void expectCutRules(const Plan& plan, int64_t seconds) {
    EXPECT_EQ(totalFrames(plan), seconds * 30);
    for (size_t i = 1; i < plan.shots.size(); ++i) {
        const Shot& a = plan.shots[i - 1];
        const Shot& b = plan.shots[i];
        EXPECT_TRUE(std::stoll(a.asset) < std::stoll(b.asset) ||
                    (a.asset == b.asset && a.start + a.frames <= b.start))
            << "shots " << i - 1 << " and " << i << " out of order or overlapping";
    }
}

struct StretchCase {
    const char* name;
    Kind kind;
    bool kept;  // whether the guarded cut may use the middle stretch
};

class Stretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(Stretch, GuardKeepsOnlyGoodFootageWhileItSuffices) {
    const StretchCase& c = GetParam();
    // 8 s good, 8 s of the kind, 8 s good, 8 s of the kind again, 8 s good: 24 s good.
    Reel reel;
    addSource(reel, video(40),
              stretches({Kind::Good, c.kind, Kind::Good, c.kind, Kind::Good}, 8));
    const Plan plain = reel.cut(15, "16:9", 1);
    for (int64_t seconds : {15, 20}) {
        SCOPED_TRACE(seconds);
        const Guarded guarded = cutSkippingPoor(reel, seconds, "16:9", 1);
        expectCutRules(guarded.plan, seconds);
        const int64_t middle = framesIn(guarded.plan, 8, 16) + framesIn(guarded.plan, 24, 32);
        if (c.kept) {
            EXPECT_FALSE(guarded.poorUsed);
        } else {
            EXPECT_EQ(middle, 0);
            EXPECT_FALSE(guarded.poorUsed);
            EXPECT_EQ(poorFrames(reel, guarded.plan), 0);
        }
    }
    // The plain cut takes the attractive poor stretches (which is why the guard exists).
    if (!c.kept) EXPECT_GT(framesIn(plain, 8, 16) + framesIn(plain, 24, 32), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Quality, Stretch,
    ::testing::Values(StretchCase{"good", Kind::Good, true},
                      StretchCase{"dark", Kind::Dark, false},
                      StretchCase{"bright", Kind::Bright, false},
                      StretchCase{"blurred", Kind::Blurred, false},
                      StretchCase{"shaken", Kind::Shaken, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quality, PoornessTellsEachKindAndGrowsWithIt) {
    const std::vector<Observation> points =
        stretches({Kind::Good, Kind::Dark, Kind::Bright, Kind::Blurred, Kind::Shaken,
                   Kind::SlightlyBlurred},
                  1);
    const std::vector<double> poor = poorness(points);
    ASSERT_EQ(poor.size(), 6u);
    EXPECT_EQ(poor[0], 0);
    for (size_t i = 1; i < poor.size(); ++i) EXPECT_GE(poor[i], 1) << i;
    EXPECT_LT(poor[5], poor[3]);  // slightly blurred is less poor than blurred
}

TEST(Quality, OneQuietMomentInAShakenStretchCountsAsShaken) {
    std::vector<Observation> points = stretches({Kind::Good, Kind::Shaken}, 4);
    points[5].quality->shake = 0.009;  // a pair caught at the turn of the swing
    points[1].quality->shake = 0.009;  // a steady moment moving a little, beside steady ones
    const std::vector<double> poor = poorness(points);
    EXPECT_GE(poor[5], 1);
    EXPECT_EQ(poor[1], 0);
}

TEST(Quality, TooLittleGoodFootageTakesTheLeastPoorAndSaysSo) {
    // 10 s good, 10 s dark, 10 s slightly blurred: 18 s needs 8 s of poor footage.
    Reel reel;
    addSource(reel, video(30), stretches({Kind::Good, Kind::Dark, Kind::SlightlyBlurred}, 10));
    const Guarded guarded = cutSkippingPoor(reel, 18, "16:9", 1);
    expectCutRules(guarded.plan, 18);
    EXPECT_TRUE(guarded.poorUsed);
    EXPECT_EQ(framesIn(guarded.plan, 10, 20), 0);
    EXPECT_GT(framesIn(guarded.plan, 20, 30), 0);
    // With all of it needed, the dark is used too, and still said.
    const Guarded all = cutSkippingPoor(reel, 30, "16:9", 1);
    expectCutRules(all.plan, 30);
    EXPECT_TRUE(all.poorUsed);
}

TEST(Quality, ReelWithoutMeasuresIsRefused) {
    Reel reel;
    std::vector<Observation> points = stretches({Kind::Good}, 20);
    points[3].quality.reset();
    addSource(reel, video(20), points);
    try {
        cutSkippingPoor(reel, 15, "16:9", 1);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), kNoQualityMeasures);
    }
}

TEST(Quality, PoorPhotoIsLeftOutGoodPhotoKept) {
    Reel reel;
    addSource(reel, video(20), stretches({Kind::Good}, 20));
    std::vector<Observation> dark = stretches({Kind::Dark}, 1);
    dark[0].at = 0;
    std::vector<Observation> fine = stretches({Kind::Good}, 1);
    fine[0].at = 0;
    addSource(reel, testing::photo(), dark);
    addSource(reel, testing::photo(), fine);
    const Guarded guarded = cutSkippingPoor(reel, 15, "16:9", 1);
    bool darkUsed = false, fineUsed = false;
    for (const Shot& shot : guarded.plan.shots) {
        darkUsed = darkUsed || shot.asset == "1";
        fineUsed = fineUsed || shot.asset == "2";
    }
    EXPECT_FALSE(darkUsed);
    EXPECT_TRUE(fineUsed);
    EXPECT_FALSE(guarded.poorUsed);
}

TEST(Quality, ReplacementAvoidsPoorFootage) {
    Reel reel;
    addSource(reel, video(40), stretches({Kind::Good, Kind::Shaken, Kind::Good, Kind::Dark, Kind::Good}, 8));
    const Plan plan = cutSkippingPoor(reel, 15, "16:9", 1).plan;
    const Guarded replaced = replaceSkippingPoor(reel, plan, 0);
    EXPECT_EQ(replaced.plan.shots[0].frames, plan.shots[0].frames);
    EXPECT_NE(replaced.plan.shots[0], plan.shots[0]);
    EXPECT_EQ(poorFrames(reel, replaced.plan), 0);
}

TEST(Quality, AssistantShotIsMovedOffPoorFootageWithinItsSource) {
    Reel reel;
    addSource(reel, video(24), stretches({Kind::Good, Kind::Dark, Kind::Good}, 8));
    // Shot 1 sits in the dark stretch; shot 0 holds the first good stretch's end.
    Plan plan{"16:9",
              {Shot{"0", 120, 90, 0.5, 0.5, 1.0, "a"}, Shot{"0", 300, 90, 0.5, 0.5, 1.0, "b"}}};
    const Guarded steered = steerClearOfPoor(reel, plan, {1});
    EXPECT_FALSE(steered.poorUsed);
    EXPECT_EQ(steered.plan.shots[0], plan.shots[0]);  // only the named shot changes
    const Shot& moved = steered.plan.shots[1];
    EXPECT_EQ(moved.frames, 90);
    EXPECT_EQ(moved.caption, "b");
    EXPECT_EQ(poorFrames(reel, steered.plan), 0);
    EXPECT_GE(moved.start, 16 * 30);  // the nearest good footage clear of shot 0
}

}  // namespace
}  // namespace lumo
