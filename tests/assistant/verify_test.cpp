// The strict check of a proposed plan: one row per rule and message, plus the plans that pass.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "assistant/zephra.h"

namespace lumo {
namespace {

const std::string kPasses;
const std::string kRatioOrCount = "Zephra 画幅或镜头数无效";
const std::string kParameter = "Zephra 镜头参数越界";
const std::string kTotal = "Zephra 改变了成片时长";
const std::string kStructure = "Zephra 改变了分镜结构";
const std::string kShotLength = "Zephra 改变了镜头时长";
const std::string kScope = "Zephra 未按指定范围修改";

Shot shot(const std::string& asset, int64_t frames, const std::string& caption = "") {
    return Shot{asset, 0, frames, 0.5, 0.5, 1.0, caption};
}

// A fresh cut of two sources asking for 90 frames at 16:9, and a plan that satisfies it.
ZephraJob freshJob() {
    return ZephraJob{{"a.mp4", "b.jpg"}, "海边", 90, "16:9", false, {}, {}, 1};
}
Plan goodPlan() {
    return Plan{"16:9", {shot("0", 45), shot("1", 45)}};
}

std::string outcome(const ZephraJob& job, const Plan& plan) {
    try {
        job.verify(plan);
        return kPasses;
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct Case {
    std::string name;
    std::function<void(ZephraJob&, Plan&)> change;
    std::string expected;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

using Change = std::function<void(ZephraJob&, Plan&)>;

Change asset(const std::string& text) {
    return [text](ZephraJob&, Plan& p) { p.shots[1].asset = text; };
}
Change caption(const std::string& text) {
    return [text](ZephraJob&, Plan& p) { p.shots[0].caption = text; };
}
Change shots(int count, int64_t frames) {
    return [count, frames](ZephraJob& j, Plan& p) {
        p.shots.assign(count, shot("0", frames));
        j.frames = count * frames;
    };
}
Change firstFrames(int64_t frames) {
    return [frames](ZephraJob& j, Plan& p) {
        p.shots[0].frames = frames;
        j.frames = frames + 45;
    };
}
Change field(double Shot::*member, double value) {
    return [member, value](ZephraJob&, Plan& p) { p.shots[0].*member = value; };
}
Change start(int64_t value) {
    return [value](ZephraJob&, Plan& p) { p.shots[0].start = value; };
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class FreshCut : public testing::TestWithParam<Case> {};

TEST_P(FreshCut, GivesTheRulesMessage) {
    ZephraJob job = freshJob();
    Plan plan = goodPlan();
    GetParam().change(job, plan);
    EXPECT_EQ(outcome(job, plan), GetParam().expected);
}

const Case kFreshCases[] = {
    {"GoodPlan", [](ZephraJob&, Plan&) {}, kPasses},
    // 1: ratio and shot count
    {"OtherRatio", [](ZephraJob&, Plan& p) { p.ratio = "9:16"; }, kRatioOrCount},
    {"NoShots",
     [](ZephraJob& j, Plan& p) {
         p.shots.clear();
         j.frames = 0;
     },
     kRatioOrCount},
    {"TwentyFourShots", shots(24, 30), kPasses},
    {"TwentyFiveShots", shots(25, 30), kRatioOrCount},
    {"EquivalentRatioText",
     [](ZephraJob& j, Plan& p) {
         j.ratio = "\u00C5";
         p.ratio = "A\u030A";
     },
     kPasses},
    {"AngstromSignRatio",
     [](ZephraJob& j, Plan& p) {
         j.ratio = "\u212B";
         p.ratio = "\u00C5";
     },
     kPasses},
    {"RatioFirstThenAsset",
     [](ZephraJob&, Plan& p) {
         p.ratio = "4:3";
         p.shots[1].asset = "9";
     },
     kRatioOrCount},
    // 2: asset keys
    {"AssetOne", asset("1"), kPasses},
    {"AssetZero", [](ZephraJob&, Plan& p) { p.shots[1].asset = "0"; }, kPasses},
    {"AssetTwo", asset("2"), kParameter},
    {"AssetLeadingZero", asset("01"), kParameter},
    {"AssetDoubleZero", [](ZephraJob&, Plan& p) { p.shots[0].asset = "00"; }, kParameter},
    {"AssetPlus", asset("+1"), kParameter},
    {"AssetMinusOne", asset("-1"), kParameter},
    {"AssetMinusZero", [](ZephraJob&, Plan& p) { p.shots[0].asset = "-0"; }, kParameter},
    {"AssetLeadingSpace", asset(" 1"), kParameter},
    {"AssetTrailingSpace", asset("1 "), kParameter},
    {"AssetEmpty", asset(""), kParameter},
    {"AssetSignOnly", asset("+"), kParameter},
    {"AssetNotDecimal", asset("0x1"), kParameter},
    {"AssetFullwidthDigit", asset("\uFF11"), kParameter},
    {"AssetBeyond64Bits", asset("18446744073709551617"), kParameter},
    {"AssetHugeButIn64Bits", asset("9223372036854775807"), kParameter},
    // 2: frames, start, focus, gain
    {"SixFrames", firstFrames(6), kPasses},
    {"FiveFrames", firstFrames(5), kParameter},
    {"MostFrames", firstFrames(1350), kPasses},
    {"TooManyFrames", firstFrames(1351), kParameter},
    {"StartZero", start(0), kPasses},
    {"StartLatest", start(5400), kPasses},
    {"StartNegative", start(-1), kParameter},
    {"StartTooLate", start(5401), kParameter},
    {"GainOne", field(&Shot::gain, 1.0), kPasses},
    {"GainZero", field(&Shot::gain, 0.0), kPasses},
    {"GainAboveOne", field(&Shot::gain, 1.01), kParameter},
    {"GainNaN", field(&Shot::gain, kNaN), kParameter},
    {"FocusXEdges", field(&Shot::focusX, 1.0), kPasses},
    {"FocusXNegative", field(&Shot::focusX, -0.01), kParameter},
    {"FocusXNaN", field(&Shot::focusX, kNaN), kParameter},
    {"FocusYZero", field(&Shot::focusY, 0.0), kPasses},
    {"FocusYAboveOne", field(&Shot::focusY, 1.5), kParameter},
    {"FocusYInfinite", field(&Shot::focusY, std::numeric_limits<double>::infinity()), kParameter},
    // 2: captions — scalars, not bytes nor user-perceived characters
    {"TwentyFourChinese", caption(repeat("海", 24)), kPasses},
    {"TwentyFiveChinese", caption(repeat("海", 25)), kParameter},
    {"TwentyFourAscii", caption(repeat("a", 24)), kPasses},
    {"TwelveDecomposedAccents", caption(repeat("e\u0301", 12)), kPasses},
    {"ThirteenDecomposedAccents", caption(repeat("e\u0301", 13)), kParameter},
    {"FlagsCountTheirScalars", caption(repeat("\U0001F1E8\U0001F1F3", 12)), kPasses},
    {"ThirteenFlags", caption(repeat("\U0001F1E8\U0001F1F3", 13)), kParameter},
    {"Tab", caption("海\t边"), kPasses},
    {"LineFeed", caption("海\n边"), kParameter},
    {"CarriageReturn", caption("海\r边"), kParameter},
    {"CarriageReturnLineFeed", caption("海\r\n边"), kParameter},
    {"VerticalTab", caption("海\v边"), kParameter},
    {"FormFeed", caption("海\f边"), kParameter},
    {"NextLine", caption("海\u0085边"), kParameter},
    {"LineSeparator", caption("海\u2028边"), kParameter},
    {"ParagraphSeparator", caption("海\u2029边"), kParameter},
    {"InvalidUtf8", caption("\xC3("), kParameter},
    {"AssetBeforeTotal",
     [](ZephraJob& j, Plan& p) {
         p.shots[1].asset = "01";
         j.frames = 91;
     },
     kParameter},
    // 3: total length
    {"OneFrameMore", [](ZephraJob&, Plan& p) { p.shots[1].frames = 46; }, kTotal},
    {"OneFrameLess", [](ZephraJob&, Plan& p) { p.shots[1].frames = 44; }, kTotal},
};

INSTANTIATE_TEST_SUITE_P(Rules, FreshCut, testing::ValuesIn(kFreshCases),
                         [](const auto& info) { return info.param.name; });

// A revision of shot 1 of a three-shot plan; the answer starts as the previous plan itself.
ZephraJob revisionJob() {
    Plan previous{"16:9", {shot("0", 30, "开场"), shot("1", 30, "caf\u00E9"), shot("0", 30)}};
    return ZephraJob{{"a.mp4", "b.mp4"}, "换一段", 90, "16:9", true, previous, 1, {}};
}

class Revision : public testing::TestWithParam<Case> {};

TEST_P(Revision, GivesTheRulesMessage) {
    ZephraJob job = revisionJob();
    Plan plan = *job.previous;
    GetParam().change(job, plan);
    EXPECT_EQ(outcome(job, plan), GetParam().expected);
}

const Case kRevisionCases[] = {
    {"Unchanged", [](ZephraJob&, Plan&) {}, kScope},
    {"TargetCaption", [](ZephraJob&, Plan& p) { p.shots[1].caption = "水流"; }, kPasses},
    {"TargetAsset", [](ZephraJob&, Plan& p) { p.shots[1].asset = "0"; }, kPasses},
    {"TargetStart", [](ZephraJob&, Plan& p) { p.shots[1].start = 60; }, kPasses},
    {"TargetFocusX", [](ZephraJob&, Plan& p) { p.shots[1].focusX = 0.25; }, kPasses},
    {"TargetFocusY", [](ZephraJob&, Plan& p) { p.shots[1].focusY = 0.75; }, kPasses},
    {"TargetGain", [](ZephraJob&, Plan& p) { p.shots[1].gain = 0.5; }, kPasses},
    {"TargetOnlyReNormalised", [](ZephraJob&, Plan& p) { p.shots[1].caption = "cafe\u0301"; },
     kScope},
    {"OtherReNormalisedKeepsItUnchanged",
     [](ZephraJob& j, Plan& p) {
         j.previous->shots[0].caption = "caf\u00E9";
         p.shots[0].caption = "cafe\u0301";
         p.shots[1].start = 60;
     },
     kPasses},
    {"OtherShotChanged",
     [](ZephraJob&, Plan& p) {
         p.shots[1].start = 60;
         p.shots[2].gain = 0.9;
     },
     kScope},
    {"OnlyOtherShotChanged", [](ZephraJob&, Plan& p) { p.shots[0].caption = "x"; }, kScope},
    {"TargetAbsent",
     [](ZephraJob& j, Plan& p) {
         j.target.reset();
         p.shots[1].start = 60;
     },
     kStructure},
    {"TargetNegative",
     [](ZephraJob& j, Plan& p) {
         j.target = -1;
         p.shots[1].start = 60;
     },
     kStructure},
    {"TargetPastTheEnd",
     [](ZephraJob& j, Plan& p) {
         j.target = 3;
         p.shots[1].start = 60;
     },
     kStructure},
    {"FewerShots",
     [](ZephraJob&, Plan& p) {
         p.shots.pop_back();
         p.shots[0].frames = 60;
     },
     kStructure},
    {"PreviousOfOtherRatio",
     [](ZephraJob& j, Plan& p) {
         j.previous->ratio = "9:16";
         p.shots[1].start = 60;
     },
     kStructure},
    {"LengthMovedBetweenShots",
     [](ZephraJob&, Plan& p) {
         p.shots[1].frames = 35;
         p.shots[2].frames = 25;
     },
     kShotLength},
    {"LengthMovedFromEarlierShot",
     [](ZephraJob&, Plan& p) {
         p.shots[0].frames = 25;
         p.shots[1].frames = 35;
     },
     kShotLength},
    {"EarlierScopeBreakWins",
     [](ZephraJob&, Plan& p) {
         p.shots[0].caption = "变了";
         p.shots[1].frames = 35;
         p.shots[2].frames = 25;
     },
     kScope},
    {"OnlyTargetLengthened", [](ZephraJob&, Plan& p) { p.shots[1].frames = 35; }, kTotal},
    {"ParametersBeforeStructure",
     [](ZephraJob& j, Plan& p) {
         j.target.reset();
         p.shots[1].gain = 2;
     },
     kParameter},
};

INSTANTIATE_TEST_SUITE_P(Rules, Revision, testing::ValuesIn(kRevisionCases),
                         [](const auto& info) { return info.param.name; });

TEST(Verify, NeverAltersThePlan) {
    ZephraJob job = revisionJob();
    Plan plan = *job.previous;
    plan.shots[1].caption = "cafe\u0301";
    plan.shots[1].start = 3;
    const Plan before = plan;
    job.verify(plan);
    EXPECT_EQ(plan, before);
}

}  // namespace
}  // namespace lumo
