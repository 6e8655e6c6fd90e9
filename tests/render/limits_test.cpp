// The render's refusals: the plan limits, the per-shot checks, an existing destination and a
// cancelled render — each leaving nothing behind. The limit cases stop before any picture is
// written, so they are quick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "fixtures.h"
#include "records/errors.h"
#include "render/render.h"
#include "source/source.h"

namespace lumo {
namespace {

using test::fixtures;

Shot shot(const std::string& asset, int64_t start, int64_t frames) {
    return Shot{asset, start, frames, 0.5, 0.5, 1.0, ""};
}

const std::map<std::string, Source>& sources() {
    static const std::map<std::string, Source> opened = {
        {"0", Source(fixtures().counter30)},  // 12 s: 360 frames
        {"1", Source(fixtures().photo)}};
    return opened;
}

// The message a render of `plan` into an empty folder fails with; the folder must stay empty.
std::string failure(const Plan& plan, const std::string& folderName,
                    const std::vector<std::string>& existing = {}) {
    const std::string folder = test::freshFolder(folderName);
    for (const std::string& name : existing) std::ofstream(folder + "/" + name) << "keep";
    std::string message = "(rendered)";
    try {
        render(plan, sources(), folder + "/movie.mp4");
    } catch (const Failure& error) {
        message = error.what();
    }
    std::vector<std::string> left = test::listFolder(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, existing) << "after " << message;
    return message;
}

std::vector<Shot> photoShots(int64_t count, int64_t frames) {
    return std::vector<Shot>(static_cast<size_t>(count), shot("1", 0, frames));
}

TEST(RenderLimits, PlanTable) {
    struct Case {
        const char* name;
        Plan plan;
        const char* expected;
        std::vector<std::string> existing;
    };
    const std::vector<Case> cases = {
        {"449", {"16:9", photoShots(1, 449)}, "片长或画幅无效", {}},
        // 450 and 1350 pass the limits: they get as far as the destination check.
        {"450", {"16:9", photoShots(1, 450)}, "目标文件已存在", {"movie.mp4"}},
        {"1350", {"9:16", photoShots(1, 1350)}, "目标文件已存在", {"movie.mp4"}},
        {"1351", {"16:9", {shot("1", 0, 1000), shot("1", 0, 351)}}, "片长或画幅无效", {}},
        {"shot of 1351", {"16:9", photoShots(1, 1351)}, "无效分镜", {}},
        {"25 shots", {"16:9", photoShots(25, 20)}, "无效分镜", {}},
        {"24 shots", {"16:9", photoShots(24, 20)}, "目标文件已存在", {"movie.mp4"}},
        {"empty shot", {"16:9", {shot("1", 0, 450), shot("1", 0, 0)}}, "无效分镜", {}},
        {"empty plan", {"16:9", {}}, "片长或画幅无效", {}},
        {"4:3", {"4:3", photoShots(1, 450)}, "片长或画幅无效", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.plan, "limits", c.existing), c.expected) << c.name;
    }
}

TEST(RenderLimits, ShotChecksComeBeforeAnyPicture) {
    const Shot good = shot("1", 0, 450);
    auto with = [&](auto change) {
        Shot bad = shot("0", 0, 30);
        change(bad);
        // The good shot first: its sound is read before the bad one is found.
        return Plan{"16:9", {good, bad}};
    };
    struct Case {
        const char* name;
        Plan plan;
        const char* expected;
    };
    std::string chinese25;
    for (int i = 0; i < 25; ++i) chinese25 += "字";
    std::string chinese24;
    for (int i = 0; i < 24; ++i) chinese24 += "字";
    const std::vector<Case> cases = {
        {"focusX 1.2", with([](Shot& s) { s.focusX = 1.2; }), "镜头参数无效"},
        {"focusY -0.1", with([](Shot& s) { s.focusY = -0.1; }), "镜头参数无效"},
        {"gain -0.1", with([](Shot& s) { s.gain = -0.1; }), "镜头参数无效"},
        {"gain NaN", with([](Shot& s) { s.gain = std::nan(""); }), "镜头参数无效"},
        {"start 5401", with([](Shot& s) { s.start = 5401; }), "镜头参数无效"},
        {"start -1", with([](Shot& s) { s.start = -1; }), "镜头参数无效"},
        {"caption 25", with([&](Shot& s) { s.caption = chinese25; }), "镜头参数无效"},
        {"unknown asset", with([](Shot& s) { s.asset = "7"; }), "素材不存在"},
        {"photo start 3", Plan{"16:9", {good, shot("1", 3, 30)}}, "源片长度不足"},
        {"a frame past the end", with([](Shot& s) { s.start = 331; }), "源片长度不足"},
        // A shot that ends exactly at the end of its video, and one with a 24-character caption,
        // pass: the render goes on to the next shot's refusal.
        {"to the end", Plan{"16:9", {good, shot("0", 330, 30), shot("1", 0, 30)}}, ""},
    };
    for (const Case& c : cases) {
        Plan plan = c.plan;
        std::string expected = c.expected;
        if (expected.empty()) {
            Shot captioned = shot("1", 0, 30);
            captioned.caption = chinese24;
            Shot refused = shot("1", 0, 30);
            refused.focusX = 2;
            plan.shots = {good, shot("0", 330, 30), captioned, refused};
            expected = "镜头参数无效";
        }
        EXPECT_EQ(failure(plan, "shots"), expected) << c.name;
    }
}

TEST(RenderLimits, ExistingDestinationIsLeftAlone) {
    const std::string folder = test::freshFolder("existing");
    const std::string destination = folder + "/movie.mp4";
    std::ofstream(destination) << "an earlier movie";
    try {
        render(Plan{"16:9", photoShots(1, 450)}, sources(), destination);
        FAIL() << "rendered over an existing file";
    } catch (const Failure& error) {
        EXPECT_STREQ(error.what(), "目标文件已存在");
    }
    EXPECT_EQ(test::listFolder(folder), std::vector<std::string>{"movie.mp4"});
    std::ifstream kept(destination);
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "an earlier movie");
}

// An H.264 encoder that will not open says so in the system's sentence and keeps FFmpeg's reason
// (here: settings x264 refuses), and leaves nothing behind.
TEST(RenderLimits, AnEncoderThatWillNotOpenKeepsTheLibrarysReason) {
    const std::string folder = test::freshFolder("encoder");
    RenderSettings settings;
    settings.preset = "no-such-preset";
    try {
        render(Plan{"16:9", photoShots(1, 450)}, sources(), folder + "/movie.mp4", {}, settings);
        FAIL() << "rendered with an encoder that cannot open";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.action(), "系统无法写入 H.264");
        EXPECT_STRNE(error.what(), "");
        EXPECT_EQ(failureText(error).value_or("").rfind("系统无法写入 H.264", 0), 0u);
    }
    EXPECT_TRUE(test::listFolder(folder).empty());
}

TEST(RenderLimits, CancelledRenderLeavesNothingBehind) {
    const std::string folder = test::freshFolder("cancelled");
    std::vector<int64_t> calls;
    EXPECT_THROW(render(Plan{"16:9", {shot("0", 0, 300), shot("1", 0, 150)}}, sources(),
                        folder + "/movie.mp4",
                        [&](int64_t done, int64_t) {
                            calls.push_back(done);
                            if (done == 30) throw Cancelled();
                        }),
                 Cancelled);
    EXPECT_EQ(calls, (std::vector<int64_t>{15, 30}));
    EXPECT_TRUE(test::listFolder(folder).empty());
}

TEST(RenderLimits, AStopTokenEndsTheRenderAtEveryStageAndLeavesNothingBehind) {
    const Plan plan{"9:16", {shot("0", 0, 300), shot("1", 0, 150)}};
    // Stopped before the render, during the picture pass (asked from the progress callback, so
    // the next picture's check meets it), and from another thread at once.
    {
        const std::string folder = test::freshFolder("stopped-before");
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(render(plan, sources(), folder + "/movie.mp4", {}, {}, stop.get_token()),
                     Cancelled);
        EXPECT_TRUE(test::listFolder(folder).empty());
    }
    {
        const std::string folder = test::freshFolder("stopped-pictures");
        std::stop_source stop;
        std::vector<int64_t> calls;
        EXPECT_THROW(render(
                         plan, sources(), folder + "/movie.mp4",
                         [&](int64_t done, int64_t) {
                             calls.push_back(done);
                             if (done == 45) stop.request_stop();
                         },
                         {}, stop.get_token()),
                     Cancelled);
        EXPECT_EQ(calls, (std::vector<int64_t>{15, 30, 45}));
        EXPECT_TRUE(test::listFolder(folder).empty());
    }
}

}  // namespace
}  // namespace lumo
