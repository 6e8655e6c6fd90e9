// `lumo revise` and `lumo cut --brief` as a user runs them: the real command against the local
// HTTPS test service.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "assistant/zephra.h"
#include "fixtures.h"
#include "service/session.h"
#include "source/source.h"
#include "service/support/test_service.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using testing::TestService;

using assistant_test::lumo;
using assistant_test::Outcome;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A signed-in user running the built command against the test service, one folder per test.
class SignedInCommand : public ::testing::Test {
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

    // The service's next "direct" answer proposes `plan`.
    void answer(const Plan& plan) {
        Reply reply;
        reply.body = Json{{"plan", toJson(plan)}}.dump();
        service.answer("direct", reply);
    }

    TestService service;
    testing::ServiceEnvironment environment{service};
    std::string dir, output;
};

class Revise : public SignedInCommand {
  protected:
    void SetUp() override {
        SignedInCommand::SetUp();
        planFile = dir + "/plan.json";
        writeText(planFile, toJson(current).dump());
    }

    std::vector<std::string> args(const std::string& shot, const std::string& brief) const {
        return {"revise",
                "--plan",
                planFile,
                "--shot",
                shot,
                "--brief",
                brief,
                assistant_test::video(10, 640, 360, true),
                assistant_test::photo(400, 300, "jpg"),
                "-o",
                output};
    }

    // 15 s: the whole 10 s video, then 5 s of the photo.
    const Plan current{
        "16:9", {Shot{"0", 0, 300, 0.5, 0.5, 1.0, "开场"}, Shot{"1", 0, 150, 0.5, 0.5, 1.0, ""}}};
    std::string planFile;
};

TEST_F(Revise, RendersTheRevisedPlanAndSendsOnlyThatShotAsTarget) {
    Plan revised = current;
    revised.shots[1] = Shot{"0", 60, 150, 0.3, 0.5, 0.8, "水流"};
    answer(revised);
    std::vector<std::string> a = args("1", "  换成水流更急的一段\n");
    const std::string saved = dir + "/new.json";
    a.insert(a.end(), {"--save-plan", saved});
    const Outcome outcome = lumo(a);
    ASSERT_EQ(outcome.code, 0) << outcome.lastErrorLine;
    EXPECT_TRUE(fs::is_regular_file(output));
    EXPECT_EQ(Source(output).info().seconds, 15.0);
    EXPECT_EQ(planFromJson(parseJson(readTextFile(saved), saved)), revised);

    const auto got = service.requests("direct");
    ASSERT_EQ(got.size(), 1u);
    const Json body = Json::parse(got[0].body);
    EXPECT_EQ(body["brief"], "换成水流更急的一段");  // trimmed at both ends
    EXPECT_EQ(body["target"], 1);
    EXPECT_EQ(body["previous"], toJson(current));
    EXPECT_EQ(body["frames"], 450);
    EXPECT_FALSE(body["audio"]);
    EXPECT_FALSE(body["assets"][0].contains("wav"));
    EXPECT_FALSE(body.contains("rhythm"));
}

TEST_F(Revise, RefusedAnswersAndPreconditions) {
    answer(current);  // unchanged: the target shot must differ
    struct Row {
        std::string name;
        std::string shot;
        std::string brief;
        bool signedIn;
        int code;
        std::string message;  // last line of standard error, when the code is 1
        bool sent;
    };
    const Row rows[] = {
        {"UnchangedAnswer", "0", "改一下", true, 1, "Zephra 未按指定范围修改", true},
        {"NotSignedIn", "0", "改一下", false, 1, "请先登录 Orvik。", false},
        {"ShotOutsideThePlan", "2", "改一下", true, 1,
         "成片中没有编号为 2 的镜头（共 2 个镜头，编号从 0 开始）。", false},
        {"NegativeShot", "-1", "改一下", true, 1,
         "成片中没有编号为 -1 的镜头（共 2 个镜头，编号从 0 开始）。", false},
        {"BlankBrief", "0", " \n\t", true, 2, "", false},
        {"BriefOverTheLimit", "0", std::string(601, 'a'), true, 2, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.clearRequests();
        if (row.signedIn) {
            LumoAPI::remember(TestService::kToken);
        } else {
            LumoAPI::forget();
        }
        const Outcome outcome = lumo(args(row.shot, row.brief));
        EXPECT_EQ(outcome.code, row.code);
        if (row.code == 1) {
            EXPECT_EQ(outcome.lastErrorLine, row.message);
        }
        EXPECT_EQ(service.requests("direct").size(), row.sent ? 1u : 0u);
        EXPECT_FALSE(fs::exists(output));
    }
    // Exactly 600 characters are allowed (the service then refuses the unchanged plan).
    LumoAPI::remember(TestService::kToken);
    EXPECT_EQ(lumo(args("0", std::string(600, 'a'))).lastErrorLine, "Zephra 未按指定范围修改");
}

TEST_F(Revise, InterruptDuringTheRequestStopsCleanly) {
    Plan revised = current;
    revised.shots[1].caption = "新";
    Reply slow;
    slow.body = Json{{"plan", toJson(revised)}}.dump();
    slow.delay = std::chrono::milliseconds(30000);
    service.answer("direct", slow);

    std::vector<std::string> a = args("1", "改字幕");
    a.insert(a.begin(), LUMO_CLI);
    std::vector<char*> argv;
    for (std::string& arg : a) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, LUMO_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const bool arrived = service.waitForRequests(1, std::chrono::seconds(60));
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_FALSE(fs::exists(output));
}

// `lumo cut --brief`: a fresh cut planned by the assistant.
class CutBrief : public SignedInCommand {
  protected:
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

    bool leftovers() const {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().front() == '.') return true;
        }
        return fs::exists(output);
    }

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
