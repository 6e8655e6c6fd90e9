#include <gtest/gtest.h>

#include "records/errors.h"
#include "records/json.h"
#include "records/limits.h"
#include "records/ratio.h"
#include "records/records.h"

namespace lumo {
namespace {

Json shotJson() {
    return Json::parse(R"({"asset":"3","start":12,"frames":96,"focusX":0.25,"focusY":0.75,
                           "gain":0.5,"caption":"海边"})");
}

TEST(Clock, FrameTimeAndTime) {
    EXPECT_EQ(frameTime(45), (MediaTime{45, 30}));
    EXPECT_DOUBLE_EQ(frameTime(45).seconds(), 1.5);
    EXPECT_EQ(time(1.5), (MediaTime{90000, 60000}));
    EXPECT_EQ(time(1.0 / 3.0), (MediaTime{20000, 60000}));
}

TEST(Check, PassesOrThrowsTheSentence) {
    EXPECT_NO_THROW(check(true, "不会出现"));
    try {
        check(false, "视频长度须在三分钟内");
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "视频长度须在三分钟内");
        EXPECT_STREQ(failure.what(), "视频长度须在三分钟内");
    }
}

TEST(Ratio, EachNameHasItsRatioAndCanvas) {
    struct Row {
        const char* name;
        Ratio ratio;
        int64_t width, height;
    };
    const Row rows[] = {{"16:9", Ratio::landscape, 1920, 1080},
                        {"9:16", Ratio::portrait, 1080, 1920}};
    for (const Row& row : rows) {
        ASSERT_EQ(ratioNamed(row.name), row.ratio) << row.name;
        EXPECT_EQ(ratioOf(row.name), row.ratio) << row.name;
        EXPECT_EQ(nameOf(row.ratio), row.name);
        EXPECT_EQ(canvasOf(row.ratio).width, row.width) << row.name;
        EXPECT_EQ(canvasOf(row.ratio).height, row.height) << row.name;
        EXPECT_EQ(canvasOf(std::string_view(row.name)).width, row.width) << row.name;
    }
    EXPECT_EQ(nameOf(kDefaultRatio), "16:9");
    // The window's and the command line's list is this one, in this order.
    ASSERT_EQ(limits::kRatios.size(), 2u);
    EXPECT_EQ(limits::kRatios[0], "16:9");
    EXPECT_EQ(limits::kRatios[1], "9:16");
}

TEST(Ratio, AnyOtherTextIsRefusedNeverTakenForAnotherRatio) {
    for (const char* name :
         {"4:3", "", "16:9 ", " 9:16", "16/9", "9：16", "1:1", "16:09", "9:16\n"}) {
        EXPECT_FALSE(ratioNamed(name).has_value()) << name;
        for (const auto& refused : {+[](const char* n) { ratioOf(n); },
                                    +[](const char* n) { canvasOf(std::string_view(n)); }}) {
            try {
                refused(name);
                ADD_FAILURE() << "taken: \"" << name << "\"";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.errorDescription(), "片长或画幅无效") << name;
            }
        }
    }
}

TEST(Json, WritesEveryKey) {
    EXPECT_EQ(toJson(Info{640, 480, 0, 0, false, true}),
              Json::parse(R"({"width":640,"height":480,"seconds":0,"fps":0,
                              "audio":false,"still":true})"));
    Shot shot{"0", 0, 30, 0.5, 0.5, 1.0, ""};
    Json written = toJson(shot);
    ASSERT_TRUE(written.contains("caption"));
    EXPECT_EQ(written["caption"], "");
    EXPECT_EQ(shotFromJson(written), shot);
    Plan plan{"9:16", {shot, Shot{"10", 5, 40, 0, 1, 0.25, "字"}}};
    EXPECT_EQ(planFromJson(toJson(plan)), plan);
}

TEST(Json, ShotReadingIsStrict) {
    EXPECT_EQ(shotFromJson(shotJson()).caption, "海边");
    Json extra = shotJson();
    extra["unknown"] = {1, 2};
    EXPECT_NO_THROW(shotFromJson(extra));

    struct Case {
        const char* key;
        Json value;  // null in the table means "remove the key"
        bool remove;
    };
    const Case cases[] = {
        {"caption", nullptr, true},     {"asset", nullptr, true},      {"caption", nullptr, false},
        {"start", 1.5, false},          {"start", "12", false},        {"frames", true, false},
        {"focusX", "0.5", false},       {"gain", nullptr, false},      {"asset", 3, false},
        {"start", Json::parse("9223372036854775808"), false},
    };
    for (const Case& c : cases) {
        Json value = shotJson();
        if (c.remove) {
            value.erase(c.key);
        } else {
            value[c.key] = c.value;
        }
        EXPECT_THROW(shotFromJson(value), Failure) << c.key << " " << value.dump();
    }
    // Integers are accepted where numbers are asked for; 64-bit integers round-trip.
    Json value = shotJson();
    value["focusX"] = 1;
    value["start"] = Json::parse("9223372036854775807");
    Shot shot = shotFromJson(value);
    EXPECT_EQ(shot.focusX, 1.0);
    EXPECT_EQ(shot.start, INT64_MAX);
}

TEST(Json, ShotMotionIsOptional) {
    // A shot without motion reads and writes exactly as before: no "motion" key.
    Shot still = shotFromJson(shotJson());
    EXPECT_EQ(still.motion, "");
    EXPECT_FALSE(toJson(still).contains("motion"));
    Json moving = shotJson();
    moving["motion"] = "zoom";
    const Shot zoom = shotFromJson(moving);
    EXPECT_EQ(zoom.motion, kZoomMotion);
    EXPECT_EQ(toJson(zoom)["motion"], "zoom");
    EXPECT_EQ(shotFromJson(toJson(zoom)), zoom);
    moving["motion"] = "";
    EXPECT_EQ(shotFromJson(moving).motion, "");
    for (const Json& bad : {Json("spin"), Json(1), Json(nullptr), Json(true)}) {
        moving["motion"] = bad;
        EXPECT_THROW(shotFromJson(moving), Failure) << bad.dump();
    }
}

TEST(Json, ObservationQualityIsAllFourKeysOrNone) {
    Observation o;
    o.at = 1.5;
    o.signature.assign(48, 7);
    const Json old = toJson(o);
    for (const char* key : {"dark", "blown", "sharpness", "shake"}) EXPECT_FALSE(old.contains(key));
    EXPECT_FALSE(observationFromJson(old).quality);
    o.quality = PictureQuality{0.25, 0.5, 123.5, 0.01};
    const Json measured = toJson(o);
    EXPECT_EQ(observationFromJson(measured), o);
    for (const char* key : {"dark", "blown", "sharpness", "shake"}) {
        Json partial = measured;
        partial.erase(key);
        EXPECT_THROW(observationFromJson(partial), Failure) << key;
        partial = measured;
        partial[key] = "1";
        EXPECT_THROW(observationFromJson(partial), Failure) << key;
    }
}

TEST(Json, PlanReading) {
    EXPECT_TRUE(planFromJson(Json::parse(R"({"ratio":"16:9","shots":[]})")).shots.empty());
    EXPECT_THROW(planFromJson(Json::parse(R"({"ratio":"16:9"})")), Failure);
    EXPECT_THROW(planFromJson(Json::parse(R"({"ratio":"16:9","shots":{}})")), Failure);
    EXPECT_THROW(planFromJson(Json::parse(R"([])")), Failure);
    // One bad shot fails the whole plan, and the message says where.
    Json plan = Json::parse(R"({"ratio":"16:9","shots":[]})");
    plan["shots"].push_back(shotJson());
    Json bad = shotJson();
    bad.erase("gain");
    plan["shots"].push_back(bad);
    try {
        planFromJson(plan);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("shots[1]"), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("gain"), std::string::npos) << failure.what();
    }
}

TEST(Json, PlanMusic) {
    // Without music the plan has no "music" key, and its text is the same as a plan's always was.
    Plan plain{"16:9", {shotFromJson(shotJson())}};
    EXPECT_FALSE(toJson(plain).contains("music"));
    EXPECT_FALSE(orderedJson(plain).contains("music"));
    EXPECT_EQ(toJson(plain).dump(), R"({"ratio":"16:9","shots":[{"asset":"3","caption":"海边",)"
                                    R"("focusX":0.25,"focusY":0.75,"frames":96,"gain":0.5,)"
                                    R"("start":12}]})");
    EXPECT_FALSE(planFromJson(toJson(plain)).music);

    // With music: the start to the millisecond and the mix by its name, read back the same.
    Plan cut = plain;
    cut.music = PlanMusic{2.34567, Mix::music};
    const Json written = toJson(cut);
    EXPECT_EQ(written["music"].dump(), R"({"mix":"音乐","start":2.346})");
    const Plan read = planFromJson(written);
    ASSERT_TRUE(read.music);
    EXPECT_EQ(read.music->mix, Mix::music);
    EXPECT_DOUBLE_EQ(read.music->start, 2.346);
    EXPECT_EQ(read.shots, cut.shots);

    // A "music" key that is there is read strictly; the message names the place.
    struct Case {
        const char* music;
        const char* where;
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"(null)", "plan.music"},
             {R"([])", "plan.music"},
             {R"({"mix":"平衡"})", "plan.music"},
             {R"({"start":1})", "plan.music"},
             {R"({"start":"1","mix":"平衡"})", "plan.music.start"},
             {R"({"start":-0.5,"mix":"平衡"})", "plan.music.start"},
             {R"({"start":600.02,"mix":"平衡"})", "plan.music.start"},
             {R"({"start":1,"mix":"loud"})", "plan.music.mix"},
             {R"({"start":1,"mix":"1"})", "plan.music.mix"},
         }) {
        Json plan = toJson(plain);
        plan["music"] = Json::parse(c.music);
        try {
            planFromJson(plan);
            ADD_FAILURE() << c.music << " was read";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.where), std::string::npos)
                << c.music << ": " << failure.what();
        }
    }
    Json edge = toJson(plain);
    edge["music"] = Json::parse(R"({"start":600.01,"mix":"原声"})");
    EXPECT_EQ(planFromJson(edge).music->mix, Mix::original);
}

TEST(Json, ObservationRoundTrip) {
    Observation o{1.5, "document", 0.75f, 0.25, 0.5, 110, 8.5, std::vector<int64_t>(48, 7), 0.1};
    EXPECT_EQ(observationFromJson(toJson(o)), o);
    Json bad = toJson(o);
    bad["signature"][3] = 2.5;
    EXPECT_THROW(observationFromJson(bad), Failure);
}

TEST(Json, ParseErrorsNameTheSource) {
    try {
        parseJson("{not json", "plan.json");
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("plan.json"), std::string::npos);
    }
    EXPECT_THROW(readTextFile("/nonexistent/file.json"), Failure);
    EXPECT_THROW(readTextFile("/tmp"), Failure);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// What a user is shown: one line, a Chinese sentence first, the library's words after it.
TEST(FailureText, OneChineseSentenceWithTheLibrarysDescription) {
    EXPECT_EQ(failureText(Failure("目标文件已存在")), "目标文件已存在");
    EXPECT_EQ(failureText(LibraryError("No space left on device", "无法写入目标文件")),
              "无法写入目标文件：No space left on device");
    EXPECT_EQ(failureText(LibraryError("Invalid data found when processing input")),
              "无法完成操作：Invalid data found when processing input");
    EXPECT_EQ(failureText(LibraryError("", "无法读取分类模型 m.onnx")), "无法读取分类模型 m.onnx。");
    // A description over several lines (OpenCV's) stays on the one line.
    EXPECT_EQ(failureText(LibraryError("bad graph\n  in node 3\n", "无法读取分类模型 m.onnx")),
              "无法读取分类模型 m.onnx：bad graph in node 3");
    EXPECT_EQ(failureText(std::bad_alloc()), "内存不足，无法完成操作。");
    EXPECT_EQ(failureText(std::runtime_error("odd")), "无法完成操作：odd");
    EXPECT_EQ(failureText(Cancelled()), std::nullopt);
}

// The innermost step that knows what it was doing and which file it was at has the say.
TEST(FailureText, TheInnermostContextWins) {
    try {
        about("/clips/a.mp4", [] {
            doing("无法写入目标文件", [] {
                doing("无法读取视频画面", [] { throw LibraryError("Invalid data"); });
            });
        });
        FAIL();
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error), "无法读取视频画面：Invalid data");
        EXPECT_EQ(failedFile(error), "/clips/a.mp4");
    }
    try {
        about("/outer.mov", [] { about("/inner.mov", [] { check(false, "源片长度不足"); }); });
        FAIL();
    } catch (const std::exception& error) {
        EXPECT_EQ(failureText(error), "源片长度不足");
        EXPECT_EQ(failedFile(error), "/inner.mov");
    }
    EXPECT_EQ(failedFile(std::runtime_error("x")), "");
    EXPECT_EQ(about("/a", [] { return 7; }), 7);
}

}  // namespace
}  // namespace lumo
