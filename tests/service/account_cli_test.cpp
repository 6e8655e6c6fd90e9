// `lumo account` as a user runs it: the built command against the local HTTPS test service and
// the private keyring of session_env.sh, with the password on standard input or typed at a
// terminal (a pseudo-terminal made by the test).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "records/json.h"
#include "service/session.h"
#include "service/support/test_service.h"

using lumo::Json;
using lumo::testing::Reply;
using lumo::testing::TestService;
namespace api = lumo::LumoAPI;

namespace {

// `exit` keeps -1 for a child that was ended by a signal, and 127 means that the command could not
// be started at all, so neither can pass for the 0, 1 or 2 the tests expect.
struct Outcome {
    int exit = -1;
    std::string out, err;
};

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, not an
// error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `lumo ARGS` with `input` as its standard input (a file, so not a terminal).
Outcome lumo(const std::vector<std::string>& args, const std::string& input) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/lumo-cli-XXXXXX";
    EXPECT_NE(::mkdtemp(dir), nullptr);
    std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out",
                err = std::string(dir) + "/err";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The child therefore finds the complete input when it opens it after the fork.
    std::ofstream(in, std::ios::binary) << input;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(in.c_str(), O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        // The command's own path stands as argv[0]. The pointers borrow the strings in `args`,
        // which the child keeps in its copy of memory until execv replaces it.
        std::vector<char*> argv{const_cast<char*>(LUMO_CLI)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(LUMO_CLI, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The output is read after waitpid, when the command has finished writing, and before the
    // files are removed below.
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    // rmdir removes an empty directory only, so the three files have to go first.
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    ::rmdir(dir);
    return outcome;
}

// Drops the line ends at the end, then takes what follows the last one left: "a\nb\n" becomes
// "a\nb" and gives "b". Text of a single line comes back whole, and text of nothing but line ends
// gives an empty string.
std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

class AccountCommand : public ::testing::Test {
  protected:
    // The members below are built before SetUp runs and destroyed after TearDown, so both calls to
    // forget act inside the test environment, and no session passes from one test to the next.
    void SetUp() override { api::forget(); }
    void TearDown() override { api::forget(); }

    TestService service;
    // Built from `service`, so it must be declared after it. Members are destroyed in reverse
    // order, which keeps the service alive for as long as the environment.
    lumo::testing::ServiceEnvironment environment{service};
};

TEST_F(AccountCommand, SignupConfirmLoginStatusLogout) {
    // The two inputs are treated differently: the address loses the spaces around it, while the
    // password loses just its line end and keeps the leading space.
    Outcome signup = lumo({"account", "signup", "--email", " me@example.com "}, " pass word\n");
    EXPECT_EQ(signup.exit, 0) << signup.err;
    EXPECT_EQ(signup.out, "请查收邮箱验证码。\n");
    ASSERT_EQ(service.requests("signup").size(), 1u);
    EXPECT_EQ(Json::parse(service.requests("signup")[0].body),
              Json({{"email", "me@example.com"}, {"password", " pass word"}}));

    Outcome confirm = lumo({"account", "confirm", "--email", "me@example.com"}, "123456\n");
    EXPECT_EQ(confirm.exit, 0) << confirm.err;
    EXPECT_EQ(confirm.out, "验证完成，请登录。\n");
    EXPECT_EQ(Json::parse(service.requests("confirm")[0].body)["code"], "123456");

    // This input has no line end, so the command must also take a password that is ended by the
    // end of the file.
    Outcome login = lumo({"account", "login", "--email", "me@example.com"}, "pw");
    EXPECT_EQ(login.exit, 0) << login.err;
    EXPECT_EQ(login.out, "已登录。\n");
    EXPECT_EQ(Json::parse(service.requests("login")[0].body)["password"], "pw");
    // The login ran in another process, so reading the token here shows that it was stored outside
    // that process, where later commands can find it.
    EXPECT_EQ(api::token(), TestService::kToken);
    // The token is a credential and must appear on neither stream.
    EXPECT_EQ(login.out.find(TestService::kToken), std::string::npos);
    EXPECT_EQ(login.err.find(TestService::kToken), std::string::npos);

    Outcome status = lumo({"account", "status"}, "");
    EXPECT_EQ(status.out, "已登录。\n");
    EXPECT_EQ(status.out.find(TestService::kToken), std::string::npos);

    Outcome logout = lumo({"account", "logout"}, "");
    EXPECT_EQ(logout.exit, 0) << logout.err;
    EXPECT_EQ(logout.out, "已退出登录。\n");
    ASSERT_EQ(service.requests("logout").size(), 1u);
    // The header shows that logout read the stored token before dropping it; the next check shows
    // that it is gone afterwards.
    EXPECT_EQ(service.requests("logout")[0].header("Authorization"),
              std::string("Bearer ") + TestService::kToken);
    EXPECT_EQ(api::token(), std::nullopt);
    EXPECT_EQ(lumo({"account", "status"}, "").out, "未登录。\n");
}

TEST_F(AccountCommand, ServiceRefusalIsTheLastLineAndExitOne) {
    service.answer("login", Reply::json(401, R"({"error":"LOGIN_FAILED"})"));
    Outcome login = lumo({"account", "login", "--email", "me@example.com"}, "wrong\n");
    EXPECT_EQ(login.exit, 1);
    // Comparing the last line alone leaves room for other text on standard error before the
    // message.
    EXPECT_EQ(lastLine(login.err), "登录失败，请检查邮箱和密码。");
    EXPECT_EQ(api::token(), std::nullopt);

    // Status 200 is not enough for a login: a reply that holds no token must fail with exit 1 as
    // well.
    service.answer("login", Reply::json(200, R"({"ok":"yes"})"));
    login = lumo({"account", "login", "--email", "me@example.com"}, "pw\n");
    EXPECT_EQ(login.exit, 1);
    EXPECT_EQ(lastLine(login.err), "未获取登录凭据。");
}

TEST_F(AccountCommand, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"account"},
        {"account", "login"},                     // no --email
        {"account", "login", "--email", ""},      // empty address
        {"account", "fly", "--email", "a@b"},     // unknown action
        {"account", "logout", "--email", "a@b"},  // logout takes no address
    };
    // A password is supplied in these cases, so exit 2 comes from the arguments and not from
    // missing input. The last argument tells which case failed.
    for (const auto& args : cases) EXPECT_EQ(lumo(args, "pw\n").exit, 2) << args.back();
    EXPECT_EQ(lumo({"account", "login", "--email", "a@b"}, "").exit, 2) << "empty password";
    // Usage mistakes must be found before anything is sent.
    EXPECT_TRUE(service.requests().empty());
}

// Reads from `fd` until `want` has appeared or a few seconds have passed.
std::string readUntil(int fd, const std::string& want) {
    std::string seen;
    // The steady clock is used because a change of the system time cannot move it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // Waiting in steps of 100 ms brings the loop back to its deadline check even when nothing
        // arrives. An interrupted poll is simply tried again.
        if (::poll(&entry, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // On Linux, reading the terminal's master side fails once the child has gone, so this ends
        // the loop early with whatever was collected.
        if (got <= 0) break;
        // The text is gathered across reads because one read may end in the middle of the wanted
        // words, or of a single character.
        seen.append(buffer, static_cast<size_t>(got));
    }
    return seen;
}

TEST_F(AccountCommand, PasswordTypedAtATerminalIsNotEchoed) {
    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error, so `terminal`
    // carries the prompt, the messages and any echo in a single stream.
    pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(LUMO_CLI, LUMO_CLI, "account", "login", "--email", "me@example.com", nullptr);
        ::_exit(127);
    }
    // The prompt is awaited before typing, since characters that arrive while echo is still on
    // would be shown by the terminal itself.
    std::string prompt = readUntil(terminal, "密码：");
    EXPECT_NE(prompt.find("密码："), std::string::npos) << prompt;
    std::string typed = "typed-secret\n";
    ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // An echo of the password would come before the success message in the same stream, so reading
    // up to that message is enough to catch it.
    std::string rest = readUntil(terminal, "已登录。");
    // A command still waiting for its line after that is a failure, not a hang.
    int status = 0;
    // WNOHANG returns 0 while the child runs. With 50 ms between tries, 100 tries allow about 5
    // seconds before the child is killed.
    for (int tries = 0; ::waitpid(child, &status, WNOHANG) == 0; ++tries) {
        if (tries == 100) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "lumo account login still running; it printed: " << prompt << rest;
            break;
        }
        ::usleep(50'000);
    }
    ::close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
    EXPECT_NE(rest.find("已登录。"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("typed-secret"), std::string::npos) << "the password was echoed";
    ASSERT_EQ(service.requests("login").size(), 1u);
    EXPECT_EQ(Json::parse(service.requests("login")[0].body)["password"], "typed-secret");
}

}  // namespace
