// JSON forms of the cloud records and their Base64.

#include <gtest/gtest.h>

#include "assistant/zephra.h"

namespace lumo {
namespace {

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(Base64, StandardAlphabetWithPaddingAndNoLineBreaks) {
    struct Row {
        std::string plain;
        std::string encoded;
    };
    const Row rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},  // the two alphabet letters that differ between variants
    };
    for (const Row& row : rows) {
        EXPECT_EQ(base64(bytes(row.plain)), row.encoded) << row.plain;
        auto back = unbase64(row.encoded);
        ASSERT_TRUE(back.has_value()) << row.encoded;
        EXPECT_EQ(*back, bytes(row.plain));
    }
    // Long input: one unbroken line of exactly 4 × ceil(n / 3) characters.
    Bytes big(100000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7919 % 251);
    const std::string text = base64(big);
    EXPECT_EQ(text.size(), (big.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(unbase64(text), big);
}

TEST(Base64, RefusesWhatIsNotCanonical) {
    for (const char* bad :
         {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm-v", "Zm_v", "Zm9v\n", "=Zm9"}) {
        EXPECT_FALSE(unbase64(bad).has_value()) << bad;
    }
}

CloudJob freshBody() {
    Info video{1920, 1080, 12.5, 30, true, false};
    Info photo{400, 300, 0, 0, false, true};
    return CloudJob{{CloudAsset{video, {{1.5, "AAAA"}, {4.0, "BBBB"}}, std::string("UklGRg==")},
                     CloudAsset{photo, {{0, "CCCC"}}, std::nullopt}},
                    "海边的一天",
                    450,
                    "16:9",
                    true,
                    std::nullopt,
                    std::nullopt,
                    2};
}

TEST(CloudJobJson, FreshCutWritesRhythmAndNoRevisionKeys) {
    const std::string text = writeJson(freshBody());
    EXPECT_EQ(text, R"({"assets":[{"info":{"width":1920,"height":1080,"seconds":12.5,"fps":30.0,)"
                    R"("audio":true,"still":false},"frames":[{"seconds":1.5,"jpeg":"AAAA"},)"
                    R"({"seconds":4.0,"jpeg":"BBBB"}],"wav":"UklGRg=="},{"info":{"width":400,)"
                    R"("height":300,"seconds":0.0,"fps":0.0,"audio":false,"still":true},"frames":)"
                    R"([{"seconds":0.0,"jpeg":"CCCC"}]}],"brief":"海边的一天","frames":450,)"
                    R"("ratio":"16:9","audio":true,"rhythm":2})");
    const Json written = toJson(freshBody());
    EXPECT_EQ(written, Json::parse(text));
    EXPECT_FALSE(written.contains("previous"));
    EXPECT_FALSE(written.contains("target"));
    EXPECT_FALSE(written.contains("files"));
    EXPECT_FALSE(written["assets"][1].contains("wav"));
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(CloudJobJson, RevisionWritesPreviousAndTargetAndNoRhythm) {
    CloudJob body = freshBody();
    body.rhythm.reset();
    body.previous = Plan{"9:16", {Shot{"1", 0, 90, 0.5, 0.25, 1.0, ""}}};
    body.target = 0;
    const Json written = toJson(body);
    EXPECT_FALSE(written.contains("rhythm"));
    ASSERT_TRUE(written.contains("previous"));
    EXPECT_EQ(written["previous"], toJson(*body.previous));
    EXPECT_EQ(written["previous"]["shots"][0]["caption"], "");
    EXPECT_EQ(written["target"], 0);
    EXPECT_TRUE(written["target"].is_number_integer());
    // Key order on the wire follows the record.
    const std::string text = writeJson(body);
    EXPECT_LT(text.find("\"audio\":true,\"previous\""), text.find("\"target\":0"));
    EXPECT_TRUE(text.ends_with(",\"target\":0}"));
}

ZephraJob::Answer read(const std::string& text) {
    return answerFromJson(Json::parse(text));
}

std::string failureOf(const std::string& text) {
    try {
        read(text);
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
    return "";
}

TEST(AnswerJson, MissingAndNullReadAsAbsent) {
    EXPECT_EQ(read("{}"), (ZephraJob::Answer{}));
    EXPECT_EQ(read(R"({"plan":null,"summary":"x"})"), read(R"({"summary":"x"})"));
    EXPECT_EQ(read(R"({"error":null,"plan":null,"summary":null,"other":[1,2]})"),
              (ZephraJob::Answer{}));
    const auto full = read(R"({"error":"e","summary":"s","extra":1,
        "plan":{"ratio":"16:9","shots":[{"asset":"0","start":3,"frames":60,"focusX":0.5,
        "focusY":0.5,"gain":1,"caption":"","unknown":true}]}})");
    EXPECT_EQ(full.error, "e");
    EXPECT_EQ(full.summary, "s");
    ASSERT_TRUE(full.plan.has_value());
    EXPECT_EQ(*full.plan, (Plan{"16:9", {Shot{"0", 3, 60, 0.5, 0.5, 1.0, ""}}}));
    EXPECT_EQ(read(R"({"plan":{"ratio":"9:16","shots":[]}})").plan, (Plan{"9:16", {}}));
}

TEST(AnswerJson, AnIncompletePlanFailsTheWholeAnswer) {
    const std::string shotWithoutCaption =
        R"({"summary":"ok","plan":{"ratio":"16:9","shots":[{"asset":"0","start":0,"frames":60,)"
        R"("focusX":0.5,"focusY":0.5,"gain":1}]}})";
    EXPECT_EQ(failureOf(shotWithoutCaption),
              "数据格式错误：answer.plan.shots[0] 缺少 \"caption\"。");
    for (
        const char* bad : {
            R"({"plan":{"shots":[]}})",
            R"({"plan":{"ratio":"16:9"}})",
            R"({"plan":{"ratio":"16:9","shots":[{"asset":0,"start":0,"frames":60,"focusX":0.5,"focusY":0.5,"gain":1,"caption":""}]}})",
            R"({"plan":{"ratio":"16:9","shots":[{"asset":"0","start":0.5,"frames":60,"focusX":0.5,"focusY":0.5,"gain":1,"caption":""}]}})",
            R"({"plan":{"ratio":"16:9","shots":[{"asset":"0","start":0,"frames":60,"focusX":null,"focusY":0.5,"gain":1,"caption":""}]}})",
            R"({"plan":"16:9"})",
            R"({"plan":[]})",
            R"({"error":404})",
            R"({"summary":false})",
            R"([])",
        }) {
        EXPECT_NE(failureOf(bad), "") << bad;
    }
}

}  // namespace
}  // namespace lumo
