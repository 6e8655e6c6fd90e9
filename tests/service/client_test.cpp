// post against the local HTTPS test service: what is sent, how replies are read, the error
// table, the session rule, the size limit, cancellation, and the transport's refusals.

#include "common/failure.h"
#include "service/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "records/errors.h"
#include "service/session.h"
#include "service/support/test_service.h"
#include "service/transport.h"

using lumo::Json;
using lumo::testing::Reply;
using lumo::testing::TestService;
namespace api = lumo::LumoAPI;

namespace {

// Two different tokens of an accepted form, so a test can tell which session was sent and which
// one is stored.
const std::string kTokenA(64, 'a');
const std::string kTokenB(64, 'b');
// The sentence expected when an error reply holds no code that the table knows, or cannot be read
// at all.
const char* const kFallback = "服务没有返回结果，当前版本已保留。";

// The Failure sentence `call` ends in, or a note that it ended otherwise.
using lumo::testing::failureOf;

class Client : public ::testing::Test {
  protected:
    // The session store outlives a single test, so it is emptied both before and after each one.
    void SetUp() override { api::forget(); }
    void TearDown() override { api::forget(); }

    TestService service;
    // Must stay below `service`, which it is built from.
    lumo::testing::ServiceEnvironment environment{service};
};

TEST_F(Client, SendsJsonPostWithoutAuthorizationWhenNoToken) {
    // The spaces in the password show that `post` passes strings through unchanged; trimming an
    // address is left to the account actions.
    Json body = {{"email", "a@example.com"}, {"password", "  secret "}};
    Json reply = api::post("signup", body);
    EXPECT_EQ(reply, Json({{"ok", true}}));

    auto got = service.requests("signup");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/v1/signup");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(got[0].header("Cookie"), std::nullopt);
    // Compared as text, not as parsed JSON, so the bytes sent must be exactly what `dump` writes.
    EXPECT_EQ(got[0].body, body.dump());
}

TEST_F(Client, SendsBearerTokenWhenGiven) {
    api::post("logout", Json::object(), kTokenA);
    auto got = service.requests("logout");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("Authorization"), "Bearer " + kTokenA);
    EXPECT_EQ(got[0].body, "{}");
}

TEST_F(Client, TokenThatCouldSplitHeadersIsRefusedBeforeSending) {
    // A carriage return and line feed end a header line, so this value would add a second header
    // to the request if it were passed on.
    std::string bad = kTokenA + "\r\nX-Injected: 1";
    EXPECT_EQ(failureOf([&] { api::post("logout", Json::object(), bad); }),
              "会话凭据无效，请重新登录。");
    // The token has to be checked before the transport is used, not after the service answers.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Client, LoginReplyOfStringsReadsAndMixedReplyFailsTheReader) {
    // `post` returns the parsed reply without judging its fields. The caller then picks `strings`
    // or `flags`, and each of these requires its own type for the values it reads.
    Json reply = api::post("login", {{"email", "a"}, {"password", "b"}});
    EXPECT_EQ(api::strings(reply),
              (std::map<std::string, std::string>{{"token", TestService::kToken}}));

    // One value of the wrong type fails the whole reply: the valid token beside it is not
    // returned, and the message names the field `ok`.
    service.answer("login", Reply::json(200, R"({"token":")" + kTokenA + R"(","ok":true})"));
    Json mixed = api::post("login", {{"email", "a"}, {"password", "b"}});
    EXPECT_EQ(failureOf([&] { api::strings(mixed); }), "数据格式错误：服务的回复.ok 应为字符串。");
    EXPECT_EQ(failureOf([&] {
                  api::flags(Json({{"token", "x"}}));
              }),
              "数据格式错误：服务的回复.token 应为 true 或 false。");
    EXPECT_EQ(api::flags(Json({{"ok", true}, {"sent", false}})),
              (std::map<std::string, bool>{{"ok", true}, {"sent", false}}));
}

TEST_F(Client, MalformedSuccessBodyFailsWithTheReadersError) {
    // The text breaks off inside `true`. With status 200 this is reported as invalid JSON, whereas
    // an unreadable body in an error reply gives the fallback sentence.
    service.answer("confirm", Reply::json(200, "{\"ok\": tru"));
    EXPECT_EQ(failureOf([] { api::post("confirm", Json::object()); }),
              "服务的回复 不是有效的 JSON。");
}

TEST_F(Client, ErrorRepliesFollowTheTable) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const std::string already = "这个请求已经提交过了，请不要重复提交。";
    const std::string tooLarge = "请求超出了服务能接受的大小，请减少素材或关闭声音片段后再试。";
    const std::string limit = "请求过于频繁，请稍后再试。";
    // Each row goes from status and body to the sentence shown. The code in "error" decides, not
    // the status: 201 with LIMIT still gives the rate sentence. The body must be an object holding
    // nothing but strings, so a known code beside `"retry":5` falls back.
    const Case cases[] = {
        {401, R"({"error":"UNAUTHENTICATED"})", "登录已过期，请重新登录。"},
        {403, R"({"error":"REGION"})", "当前地区暂未开放 Zephra。可继续离线剪辑。"},
        {403, R"({"error":"EmailUnverified"})", "请先完成邮箱验证。"},
        {401, R"({"error":"LOGIN_FAILED"})", "登录失败，请检查邮箱和密码。"},
        {400, R"({"error":"InvalidCode"})", "验证码错误或已过期。"},
        {400, R"({"error":"ExpiredCode"})", "验证码错误或已过期。"},
        {400, R"({"error":"InvalidPassword"})", "请使用强度更高的密码。"},
        {429, R"({"error":"LIMIT"})", limit},
        {429, R"({"error":"RateLimited"})", limit},
        {409, R"({"error":"REQUEST_ALREADY_DISPATCHED"})", already},
        {409, R"({"error":"IDEMPOTENCY_CONFLICT"})", already},
        {413, R"({"error":"UNSUPPORTED_INPUT_SIZE"})", tooLarge},
        {413, R"({"error":"TOO_LARGE"})", tooLarge},
        // Status 200 only is success: a 201 carrying a valid answer is an error reply.
        {201, R"({"ok":true})", kFallback},
        {201, R"({"error":"LIMIT"})", limit},
        // Unknown codes, letter case, no "error", bodies that are not an object of strings.
        {400, R"({"error":"Nope"})", kFallback},
        {400, R"({"error":"limit"})", kFallback},
        {400, R"({"message":"LIMIT"})", kFallback},
        {500, R"({"error":"LIMIT","retry":5})", kFallback},
        {500, R"({"error":5})", kFallback},
        {500, R"({"error":null})", kFallback},
        {500, R"(["LIMIT"])", kFallback},
        {500, R"("LIMIT")", kFallback},
        {502, "<html>Bad Gateway</html>", kFallback},
        {500, "", kFallback},
        {404, R"({"error":"REGION","detail":"x"} trailing)", kFallback},
    };
    for (const Case& c : cases) {
        // The new answer replaces the one from the previous row, so a single endpoint serves the
        // whole table.
        service.answer("direct", Reply::json(c.status, c.body));
        EXPECT_EQ(failureOf([] { api::post("direct", Json::object(), kTokenA); }), c.message)
            << c.status << " " << c.body;
    }
}

TEST_F(Client, RedirectIsNotFollowedAndIsAnErrorReply) {
    Reply redirect = Reply::json(302, "");
    // The target is another endpoint of the same service, so a followed redirect would show up as
    // a signup request.
    redirect.headers = {{"Location", service.baseURL() + "signup"}};
    service.answer("login", redirect);
    EXPECT_EQ(failureOf([] { api::post("login", Json::object()); }), kFallback);
    EXPECT_TRUE(service.requests("signup").empty()) << "the redirect was followed";

    // A client that follows a 307 repeats the POST with its body, which for a login would send the
    // password again. The body is read as in any other error reply, hence the sentence for REGION.
    Reply temporary = Reply::json(307, R"({"error":"REGION"})");
    temporary.headers = {{"Location", service.baseURL() + "signup"}};
    service.answer("login", temporary);
    EXPECT_EQ(failureOf([] { api::post("login", Json::object()); }),
              "当前地区暂未开放 Zephra。可继续离线剪辑。");
    EXPECT_TRUE(service.requests("signup").empty());
    // One request for each of the two calls: neither was repeated.
    EXPECT_EQ(service.requests("login").size(), 2u);
}

TEST_F(Client, UnauthenticatedForgetsOnlyTheSessionItWasSentWith) {
    // This answer stays in force for all three calls below; what changes is the stored token and
    // the token sent.
    service.answer("logout", Reply::json(401, R"({"error":"UNAUTHENTICATED"})"));
    const std::string expired = "登录已过期，请重新登录。";

    // Stored and sent tokens are equal here, the one case in which the stored session is dropped.
    api::remember(kTokenA);
    EXPECT_EQ(failureOf([] { api::post("logout", Json::object(), kTokenA); }), expired);
    EXPECT_EQ(api::token(), std::nullopt) << "the rejected session was kept";

    // A newer session stored while the request was out is kept.
    api::remember(kTokenB);
    EXPECT_EQ(failureOf([] { api::post("logout", Json::object(), kTokenA); }), expired);
    EXPECT_EQ(api::token(), kTokenB);

    // A request without a token does not drop a stored session either.
    EXPECT_EQ(failureOf([] { api::post("logout", Json::object()); }), expired);
    EXPECT_EQ(api::token(), kTokenB);
    // All three requests reached the service, so the failures come from its replies and not from a
    // check made beforehand.
    EXPECT_EQ(service.requests("logout").size(), 3u);
}

TEST_F(Client, OtherErrorsLeaveTheSessionAlone) {
    api::remember(kTokenB);
    // The status is 401 here too, and the stored token is the one sent. The session is kept
    // because the code is not UNAUTHENTICATED, so the status alone must not decide.
    service.answer("direct", Reply::json(401, R"({"error":"LOGIN_FAILED"})"));
    EXPECT_EQ(failureOf([] { api::post("direct", Json::object(), kTokenB); }),
              "登录失败，请检查邮箱和密码。");
    EXPECT_EQ(api::token(), kTokenB);
}

// A body object whose written form is exactly `bytes` long.
Json bodyOfSize(size_t bytes) {
    // The empty form takes 8 characters, so a size of 9437184 leaves 9437176 for the x's, none of
    // which needs escaping. `bytes` must be at least 8, or the unsigned subtraction below wraps
    // round to a huge length.
    const size_t overhead = std::string(R"({"d":""})").size();
    return Json{{"d", std::string(bytes - overhead, 'x')}};
}

TEST_F(Client, BodyOfExactlyNineMebibytesIsSentAndOneByteMoreIsNot) {
    Json largest = bodyOfSize(api::maxBodyBytes);
    // 9 × 1024 × 1024 = 9437184. The number is written out so that a change of `maxBodyBytes`
    // fails here instead of moving the test along with it.
    ASSERT_EQ(largest.dump().size(), 9437184u);
    api::post("signup", largest);
    auto got = service.requests("signup");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body.size(), 9437184u);

    // Clears the record of the accepted request, so that the last check sees the refused one
    // alone.
    service.clearRequests();
    EXPECT_EQ(failureOf([] { api::post("signup", bodyOfSize(api::maxBodyBytes + 1)); }),
              "采样过大，请减少素材后再试。");
    EXPECT_TRUE(service.requests().empty()) << "a too-large body was sent";
}

TEST_F(Client, OverlongReplyIsAbandoned) {
    // Blanks before a JSON value are allowed, so this reply would be a valid empty object if it
    // were read to its end. The failure can therefore only come from its length.
    service.answer("direct", Reply::json(200, std::string(api::maxReplyBytes + 1, ' ') + "{}"));
    EXPECT_EQ(failureOf([] { api::post("direct", Json::object(), kTokenA); }), kFallback);
}

TEST_F(Client, UnwritableBodyFailsWithTheWritersError) {
    // These two bytes are not UTF-8 and cannot be written as JSON text. The error arises while the
    // body is being written, so nothing is sent.
    Json body = {{"text", std::string("\xff\xfe")}};
    EXPECT_THROW(api::post("signup", body), lumo::LibraryError);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Client, CancellationEndsAStreamingReply) {
    // The body has 424 bytes; sent one at a time with 50 ms between them it takes about 21
    // seconds, far beyond the 8 seconds allowed below.
    Reply slow = Reply::json(200, R"({"ok":true,"padding":")" + std::string(400, 'p') + "\"}");
    slow.chunkBytes = 1;
    slow.chunkDelay = std::chrono::milliseconds(50);  // about 20 s for the whole reply
    service.answer("confirm", slow);

    // Set by the cancelling thread and read by the callback during `post`, so it has to be atomic.
    std::atomic<bool> stop{false};
    auto started = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        // Waiting for the request and then 300 ms more puts the cancellation in the middle of the
        // reply, when only a few of its bytes can have been sent.
        service.waitForRequests(1, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    EXPECT_THROW(api::post("confirm", Json::object(), std::nullopt, [&] { return stop.load(); }),
                 lumo::Cancelled);
    // The thread refers to `stop` and `service`, so it must have ended before they go out of
    // scope.
    canceller.join();
    // Without this limit, a call that read the reply to its end and reported the cancellation
    // afterwards would pass too.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST_F(Client, CancellationWhileWaitingForTheReply) {
    Reply late = Reply::json(200, R"({"ok":true})");
    // No byte of the reply comes for 30 seconds, so the callback has to be asked while the
    // connection is idle and not just when data arrives.
    late.delay = std::chrono::seconds(30);
    service.answer("signup", late);
    std::atomic<bool> stop{false};
    auto started = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        service.waitForRequests(1, std::chrono::seconds(10));
        stop = true;
    });
    EXPECT_THROW(api::post("signup", Json::object(), std::nullopt, [&] { return stop.load(); }),
                 lumo::Cancelled);
    canceller.join();
    // Well under the 30 seconds of delay, so the call cannot have waited for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST_F(Client, CancelledBeforeStartSendsNothing) {
    // The callback says stop from its first call, so it must be asked before the request goes out.
    EXPECT_THROW(api::post("signup", Json::object(), std::nullopt, [] { return true; }),
                 lumo::Cancelled);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Client, UntrustedCertificateIsRefused) {
    TestService stranger;  // its own authority, which nobody trusts
    // Returns the error's text, or "accepted" if the call succeeds. A failed certificate check
    // must surface as a LibraryError; another kind of exception would leave this function and fail
    // the test.
    auto refusal = [] {
        try {
            api::post("signup", Json::object());
        } catch (const lumo::LibraryError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    ::setenv("LUMO_SERVICE_URL", stranger.baseURL().c_str(), 1);
    // Three pairings are tried in turn: the stranger with the fixture's extra authority, the
    // stranger without it, and the fixture's own service without it. The environment is changed
    // between the calls, so each call must read the current settings.
    EXPECT_NE(refusal().find("certificate"), std::string::npos) << refusal();
    ::unsetenv("LUMO_CA_FILE");
    EXPECT_NE(refusal().find("certificate"), std::string::npos) << refusal();
    ::setenv("LUMO_SERVICE_URL", service.baseURL().c_str(), 1);
    EXPECT_NE(refusal().find("certificate"), std::string::npos)
        << "trusted without the extra authority: " << refusal();
    // An extra authority file that cannot be read is an error, not a silent fall-back.
    ::setenv("LUMO_CA_FILE", "/nonexistent/ca.pem", 1);
    EXPECT_NE(refusal(), "accepted");
    // Both lists are empty because the certificate is checked before the request is sent, so no
    // body reaches a service that was refused.
    EXPECT_TRUE(stranger.requests().empty());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Client, ConcurrentCallsShareTheSetUp) {
    std::vector<std::future<Json>> calls;
    for (int i = 0; i < 8; ++i) {
        // `launch::async` forces real threads; the default policy could put the calls off and run
        // them one after another in `get`. `i` is copied because the loop goes on changing it.
        calls.push_back(std::async(std::launch::async, [i] {
            return api::post("confirm", {{"email", "e" + std::to_string(i)}, {"code", "1"}});
        }));
    }
    // `get` throws again whatever the call threw in its thread, so a failure there fails this
    // test.
    for (auto& call : calls) EXPECT_EQ(call.get(), Json({{"ok", true}}));
    EXPECT_EQ(service.requests("confirm").size(), 8u);
}

TEST(Settings, BaseUrlMustBeHttpsEndingInV1) {
    const char* bad =
        "服务地址设置无效：LUMO_SERVICE_URL 必须是以 https:// 开头、以 v1/ 结尾的地址。";
    struct Case {
        const char* url;
        bool valid;
    };
    // A path before v1/ is allowed, but v1 must be a whole segment, as xv1/ shows. The scheme must
    // be in small letters and a host must be present. A user name, a query and a space are
    // refused, even where the text still ends in v1/.
    const Case cases[] = {
        {"https://127.0.0.1:8443/v1/", true},
        {"https://api.example.com/lumo/v1/", true},
        {"http://127.0.0.1:8443/v1/", false},
        {"HTTPS://127.0.0.1/v1/", false},
        {"ftp://127.0.0.1/v1/", false},
        {"https://127.0.0.1/v1", false},
        {"https://127.0.0.1/v2/", false},
        {"https://127.0.0.1/xv1/", false},
        {"https:///v1/", false},
        {"https://user@127.0.0.1/v1/", false},
        {"https://127.0.0.1/v1/?a=v1/", false},
        {"https://127.0.0.1/a b/v1/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        ::setenv("LUMO_SERVICE_URL", c.url, 1);
        if (c.valid) {
            // A valid address is returned exactly as it was set.
            EXPECT_EQ(api::baseURL(), c.url);
        } else {
            EXPECT_EQ(failureOf([] { api::baseURL(); }), bad) << c.url;
        }
    }
    ::unsetenv("LUMO_SERVICE_URL");
    // With the variable removed, the address built into the program applies.
    EXPECT_EQ(api::baseURL(), LUMO_SERVICE_URL_DEFAULT);
}

TEST(Settings, EndpointNamesHoldNoSlash) {
    ::setenv("LUMO_SERVICE_URL", "https://127.0.0.1:1/v1/", 1);
    // The name is joined to the base address, so "../login" could lead out of v1/ and "login?x=1"
    // could add a query. The sentence is about the name and not the connection, so the check comes
    // before any attempt to connect.
    for (const char* path : {"", "../login", "a/b", "login?x=1", "log in"}) {
        EXPECT_EQ(failureOf([path] { api::post(path, Json::object()); }), "服务接口名称无效。")
            << path;
    }
    ::unsetenv("LUMO_SERVICE_URL");
}

// A plain TCP listener on 127.0.0.1 that only notes whether anybody connected.
class Listener {
  public:
    // Takes a free port and starts listening, so a test can point a client here and see whether it
    // tries to connect.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port stays 0, which asks the system to choose a free one. Tests running
        // side by side then do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Connections are never accepted, but the system completes them and queues them, which is
        // all that `connected` needs.
        EXPECT_EQ(::listen(fd_, 4), 0);
        // getsockname reads this as the room available and fills in the address with the port that
        // was chosen; ntohs turns the port into the machine's byte order.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    // A listening socket becomes readable when a connection waits in its queue. The call allows
    // 100 ms for one to appear and does not take it out, so a later call sees it again.
    bool connected() const {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 100) > 0;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(Transport, PlainHttpIsRefusedBeforeConnecting) {
    Listener listener;
    std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/v1/login";
    // Calls the transport directly, past the check of the base address, to show that the transport
    // refuses plain http by itself.
    EXPECT_THROW(lumo::service::exchange(url, "{}", std::nullopt, {}), lumo::LibraryError);
    EXPECT_FALSE(listener.connected());

    ::setenv("LUMO_SERVICE_URL",
             ("http://127.0.0.1:" + std::to_string(listener.port()) + "/v1/").c_str(), 1);
    // The same address through `post` is stopped earlier, by the check of the setting, and so ends
    // in a Failure instead of a LibraryError.
    EXPECT_THROW(api::post("login", Json::object()), lumo::Failure);
    EXPECT_FALSE(listener.connected());
    ::unsetenv("LUMO_SERVICE_URL");
}

TEST(Transport, ConnectionFailureIsTheLibrarysOwnError) {
    int port = 0;
    {
        // The inner block closes the listener before the call, which leaves a port that was free a
        // moment ago and has nobody listening. The number is copied out first because the object
        // is gone by then.
        Listener closed;
        port = closed.port();
    }
    ::setenv("LUMO_SERVICE_URL", ("https://127.0.0.1:" + std::to_string(port) + "/v1/").c_str(), 1);
    // Written as try and catch because the message is examined as well as the type.
    try {
        api::post("login", Json::object());
        FAIL() << "reached a closed port";
    } catch (const lumo::LibraryError& error) {
        // The error has to name the host, so that a user can tell which address could not be
        // reached.
        EXPECT_NE(std::string(error.what()).find("127.0.0.1"), std::string::npos) << error.what();
    }
    ::unsetenv("LUMO_SERVICE_URL");
}

}  // namespace
