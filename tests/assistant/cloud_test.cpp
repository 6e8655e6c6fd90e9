// The cloud job end to end against the local HTTPS test service: what reaches the service, the
// answer rules, the range check against the media, cancellation, and the cloud plan step.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "assistant/plan_step.h"
#include "assistant/zephra.h"
#include "fixtures.h"
#include "service/session.h"
#include "service/support/test_service.h"

namespace lumo {
namespace {

using assistant_test::photo;
using assistant_test::video;
using testing::Reply;
using testing::TestService;

Reply reply(std::string body, int status = 200) {
    Reply out;
    out.status = status;
    out.body = std::move(body);
    return out;
}

class Cloud : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { assistant_test::isolateSession(); }

    void SetUp() override {
        LumoAPI::remember(TestService::kToken);
        sources.emplace("0", Source(video(10, 640, 360, true)));
        sources.emplace("1", Source(photo(400, 300, "jpg")));
    }
    void TearDown() override { LumoAPI::forget(); }

    // Fresh cut of 90 frames over the two sources.
    ZephraJob job() const {
        return ZephraJob{{"a.mp4", "b.jpg"}, "海边", 90, "16:9", true, {}, {}, 2};
    }

    void answerPlan(const Plan& plan) {
        service.answer("direct", reply(Json{{"plan", toJson(plan)}}.dump()));
    }

    std::string failureOf(const ZephraJob& j, std::stop_token stop = {}) {
        try {
            j.cloud(sources, stop);
        } catch (const Failure& failure) {
            return failure.errorDescription();
        }
        return "";
    }

    TestService service;
    testing::ServiceEnvironment environment{service};
    std::map<std::string, Source> sources;
};

Plan twoShots(int64_t videoStart = 0, int64_t videoFrames = 45, int64_t photoStart = 0) {
    return Plan{"16:9",
                {Shot{"0", videoStart, videoFrames, 0.5, 0.4, 0.8, "开场"},
                 Shot{"1", photoStart, 90 - videoFrames, 0.5, 0.5, 1.0, ""}}};
}

TEST_F(Cloud, SendsTheRequestWithTheSessionAndReturnsTheVerifiedPlan) {
    answerPlan(twoShots());
    const ZephraJob j = job();
    EXPECT_EQ(j.cloud(sources), twoShots());

    const auto got = service.requests("direct");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].header("Authorization"), std::string("Bearer ") + TestService::kToken);
    const Json body = Json::parse(got[0].body);
    EXPECT_EQ(body, toJson(request(j, sources)));  // sampling is deterministic
    EXPECT_EQ(body["brief"], "海边");
    EXPECT_EQ(body["frames"], 90);
    EXPECT_EQ(body["rhythm"], 2);
    EXPECT_FALSE(body.contains("previous"));
    EXPECT_FALSE(body.contains("target"));
    EXPECT_FALSE(body.contains("files"));
    ASSERT_EQ(body["assets"].size(), 2u);
    EXPECT_EQ(body["assets"][0]["frames"].size(), 10u);
    EXPECT_TRUE(body["assets"][0]["info"]["audio"]);
    EXPECT_TRUE(body["assets"][0].contains("wav"));
    EXPECT_EQ(body["assets"][1]["frames"].size(), 1u);
    EXPECT_EQ(body["assets"][1]["frames"][0]["seconds"], 0);
    EXPECT_FALSE(body["assets"][1]["info"]["audio"]);
    EXPECT_TRUE(body["assets"][1]["info"]["still"]);
    EXPECT_FALSE(body["assets"][1].contains("wav"));
}

TEST_F(Cloud, WithoutASessionNothingIsSampledOrSent) {
    LumoAPI::forget();
    answerPlan(twoShots());
    EXPECT_EQ(failureOf(job()), "请先登录 Orvik。");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Cloud, TheLengthLimitComesBeforeAnyPicture) {
    sources.clear();
    sources.emplace("0", Source(video(91, 64, 64, false)));
    sources.emplace("1", Source(video(91, 64, 64, false)));
    EXPECT_EQ(failureOf(job()), "Zephra 最多支持 3 分钟的素材，请减少素材后再试。");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Cloud, AnswerRules) {
    const Plan incomplete = twoShots();
    Json withoutCaption = Json{{"plan", toJson(incomplete)}};
    withoutCaption["plan"]["shots"][1].erase("caption");
    Plan oneFrameMore = twoShots();
    oneFrameMore.shots[1].frames += 1;

    struct Row {
        std::string name;
        Reply reply;
        std::string expected;
    };
    const Row rows[] = {
        {"EmptyAnswer", reply("{}"), "未返回可用分镜。"},
        {"OnlyASummary", reply(R"({"summary":"好","plan":null,"error":"x"})"), "未返回可用分镜。"},
        {"IncompletePlan", reply(withoutCaption.dump()),
         "数据格式错误：answer.plan.shots[1] 缺少 \"caption\"。"},
        {"VerificationRule", reply(Json{{"plan", toJson(oneFrameMore)}}.dump()),
         "Zephra 改变了成片时长"},
        {"ServiceErrorCode", reply(R"({"error":"LIMIT"})", 429), "请求过于频繁，请稍后再试。"},
        {"VideoShotToTheLastFrame", reply(Json{{"plan", toJson(twoShots(250, 50))}}.dump()), ""},
        {"VideoShotOneFramePast", reply(Json{{"plan", toJson(twoShots(250, 51))}}.dump()),
         "云端镜头超出素材范围。"},
        {"PhotoShotNotAtZero", reply(Json{{"plan", toJson(twoShots(0, 45, 3))}}.dump()),
         "云端镜头超出素材范围。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.answer("direct", row.reply);
        EXPECT_EQ(failureOf(job()), row.expected);
    }
}

TEST_F(Cloud, CancelledBeforeSendingSendsNothing) {
    answerPlan(twoShots());
    // A stop requested before the job: nothing is sampled or sent (a stop while sampling is in
    // the request tests).
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(job().cloud(sources, before.get_token()), Cancelled);
    EXPECT_TRUE(service.requests().empty());

}

TEST_F(Cloud, CancelledDuringTheTransfer) {
    Reply slow = reply(Json{{"plan", toJson(twoShots())}}.dump());
    slow.delay = std::chrono::milliseconds(20000);
    service.answer("direct", slow);
    const auto began = std::chrono::steady_clock::now();
    // Asks to stop once the service has the request in hand.
    std::stop_source stop;
    std::atomic<std::chrono::steady_clock::rep> requested{0};
    std::jthread canceller([&](std::stop_token ending) {
        while (!ending.stop_requested() && service.requests("direct").empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        requested = std::chrono::steady_clock::now().time_since_epoch().count();
        stop.request_stop();
    });
    EXPECT_THROW(job().cloud(sources, stop.get_token()), Cancelled);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(service.requests("direct").size(), 1u);
    EXPECT_LT(ended - began, std::chrono::seconds(15));
    const std::chrono::steady_clock::time_point stopped{
        std::chrono::steady_clock::duration(requested.load())};
    RecordProperty("cancel_ms", std::to_string(
                                    std::chrono::duration<double, std::milli>(ended - stopped)
                                        .count()));
}

TEST_F(Cloud, FreshCutStep) {
    answerPlan(
        Plan{"9:16", {Shot{"0", 0, 150, 0.5, 0.5, 1.0, ""}, Shot{"1", 0, 150, 0.5, 0.5, 1.0, ""}}});
    Reel reel;
    reel.sources = sources;
    reel.order = {"0", "1"};
    std::vector<std::string> texts;
    const Plan plan =
        cloudCut(reel, "", false, 10, "9:16", 0, [&](const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(totalFrames(plan), 300);
    EXPECT_EQ(texts, std::vector<std::string>{"Zephra 正在选镜"});

    const auto got = service.requests("direct");
    ASSERT_EQ(got.size(), 1u);
    const Json body = Json::parse(got[0].body);
    EXPECT_EQ(body["brief"], "");
    EXPECT_EQ(body["frames"], 300);
    EXPECT_EQ(body["ratio"], "9:16");
    EXPECT_EQ(body["rhythm"], 0);
    EXPECT_FALSE(body["audio"]);
    EXPECT_FALSE(body["assets"][0]["info"]["audio"]);  // the video has sound, but none may be sent
    EXPECT_FALSE(body["assets"][0].contains("wav"));
    EXPECT_FALSE(body.contains("previous"));
    EXPECT_FALSE(body.contains("target"));
}

TEST_F(Cloud, RevisionStep) {
    Plan current{"16:9",
                 {Shot{"0", 0, 30, 0.5, 0.5, 1.0, "一"}, Shot{"0", 30, 30, 0.5, 0.5, 1.0, "二"},
                  Shot{"1", 0, 30, 0.5, 0.5, 1.0, "三"}, Shot{"0", 90, 30, 0.5, 0.5, 1.0, ""},
                  Shot{"1", 0, 30, 0.5, 0.5, 1.0, "五"}}};
    Plan revised = current;
    revised.shots[4].asset = "0";
    revised.shots[4].start = 200;
    answerPlan(revised);
    Reel reel;
    reel.sources = sources;
    reel.order = {"0", "1"};
    std::vector<std::string> texts;
    const Plan plan = cloudRevise(reel, current, 4, "换成视频", true,
                                  [&](const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(plan, revised);
    EXPECT_EQ(texts, std::vector<std::string>{"Zephra 正在修改镜头 5"});

    const auto got = service.requests("direct");
    ASSERT_EQ(got.size(), 1u);
    const Json body = Json::parse(got[0].body);
    EXPECT_EQ(body["frames"], 150);
    EXPECT_EQ(body["target"], 4);
    EXPECT_EQ(body["previous"], toJson(current));
    EXPECT_EQ(body["ratio"], "16:9");
    EXPECT_FALSE(body.contains("rhythm"));
    EXPECT_TRUE(body["assets"][0].contains("wav"));

    // The service returning the plan unchanged is refused.
    answerPlan(current);
    try {
        cloudRevise(reel, current, 4, "换成视频", true);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "Zephra 未按指定范围修改");
    }
}

TEST(Step, JobShapes) {
    CloudStep fresh;
    fresh.brief = "b";
    fresh.seconds = 30;
    fresh.ratio = "16:9";
    fresh.rhythm = 2;
    const ZephraJob a = zephraJob(fresh, {"x", "y"});
    EXPECT_EQ(a, (ZephraJob{{"x", "y"}, "b", 900, "16:9", false, {}, {}, 2}));
    EXPECT_EQ(cloudProgressText(a), "Zephra 正在选镜");

    CloudStep revision = fresh;
    revision.audio = true;
    revision.current =
        Plan{"9:16", {Shot{"0", 0, 45, 0.5, 0.5, 1, ""}, Shot{"1", 0, 60, 0.5, 0.5, 1, ""}}};
    revision.selected = 2;
    const ZephraJob b = zephraJob(revision, {"x", "y"});
    EXPECT_EQ(b, (ZephraJob{{"x", "y"}, "b", 105, "9:16", true, revision.current, 2, {}}));
    EXPECT_EQ(cloudProgressText(b), "Zephra 正在修改镜头 3");
}

}  // namespace
}  // namespace lumo
