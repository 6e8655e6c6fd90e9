// `lumo cut --brief` as a user runs it: a fresh cut planned by the assistant, through the real
// command, against the local HTTPS test service.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "records/json.h"
#include "service/session.h"
#include "service/support/test_service.h"
#include "source/source.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using testing::TestService;

using assistant_test::lumo;
using assistant_test::Outcome;

class CutBrief : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { assistant_test::isolateSession(); }

    void SetUp() override {
        LumoAPI::remember(TestService::kToken);
        dir = assistant_test::folder() + "/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        output = dir + "/out.mp4";
    }
    void TearDown() override { LumoAPI::forget(); }

    std::vector<std::string> args(std::vector<std::string> extra) const {
        std::vector<std::string> a = {"cut",
                                      assistant_test::video(10, 640, 360, true),
                                      assistant_test::photo(400, 300, "jpg"),
                                      "-o",
                                      output,
                                      "--length",
                                      "15",
                                      "--ratio",
                                      "9:16",
                                      "--rhythm",
                                      "紧凑"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    void answer(const Plan& plan) {
        Reply reply;
        reply.body = Json{{"plan", toJson(plan)}}.dump();
        service.answer("direct", reply);
    }

    bool leftovers() const {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().front() == '.') return true;
        }
        return fs::exists(output);
    }

    TestService service;
    testing::ServiceEnvironment environment{service};
    std::string dir, output;
};

TEST_F(CutBrief, RendersTheAssistantsPlanWithTheRequestedCaption) {
    const Plan planned{"9:16", {Shot{"1", 0, 150, 0.5, 0.5, 1.0, ""},
                                Shot{"0", 0, 300, 0.2, 0.5, 0.7, "海浪"}}};
    answer(planned);
    const Outcome outcome =
        lumo(args({"--brief", " 先放照片，再放海浪 ", "--allow-audio", "--caption", "0=开始"}));
    ASSERT_EQ(outcome.code, 0) << outcome.lastErrorLine;
    const Source movie(output);
    EXPECT_EQ(movie.info().seconds, 15.0);
    EXPECT_EQ(movie.info().width, 1080);
    EXPECT_EQ(movie.info().height, 1920);

    const auto got = service.requests("direct");
    ASSERT_EQ(got.size(), 1u);
    const Json body = Json::parse(got[0].body);
    EXPECT_EQ(body["brief"], "先放照片，再放海浪");
    EXPECT_EQ(body["frames"], 450);
    EXPECT_EQ(body["ratio"], "9:16");
    EXPECT_EQ(body["rhythm"], 2);
    EXPECT_TRUE(body["audio"]);
    EXPECT_FALSE(body.contains("previous"));
    EXPECT_FALSE(body.contains("target"));
    EXPECT_TRUE(body["assets"][0].contains("wav"));
    EXPECT_EQ(got[0].header("Authorization"), std::string("Bearer ") + TestService::kToken);
}

TEST_F(CutBrief, RefusedPlansAndUsageLeaveNothingBehind) {
    // Ten seconds where fifteen were asked: verification refuses it before any rendering.
    answer(Plan{"9:16", {Shot{"0", 0, 300, 0.5, 0.5, 1.0, ""}}});
    Outcome outcome = lumo(args({"--brief", "海边"}));
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.lastErrorLine, "Zephra 改变了成片时长");
    EXPECT_FALSE(leftovers());
    const Json body = Json::parse(service.requests("direct").at(0).body);
    EXPECT_FALSE(body["audio"]);
    EXPECT_FALSE(body["assets"][0].contains("wav"));

    // A shot past the end of its video is refused against the real media.
    answer(Plan{"9:16", {Shot{"0", 200, 150, 0.5, 0.5, 1.0, ""}, Shot{"1", 0, 300, 0.5, 0.5, 1, ""}}});
    outcome = lumo(args({"--brief", "海边"}));
    EXPECT_EQ(outcome.code, 1);
    EXPECT_FALSE(leftovers());

    EXPECT_EQ(lumo(args({"--brief", "   "})).code, 2);
    EXPECT_EQ(lumo(args({"--allow-audio"})).code, 2);
    EXPECT_EQ(lumo(args({"--brief", std::string(601, 'a')})).code, 2);

    // Signed out: the command says so and sends nothing.
    LumoAPI::forget();
    const size_t sent = service.requests("direct").size();
    outcome = lumo(args({"--brief", "海边"}));
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(service.requests("direct").size(), sent);
    EXPECT_FALSE(leftovers());
}

}  // namespace
}  // namespace lumo
