// The account actions against the local HTTPS test service and the real Secret Service.

#include "common/failure.h"
#include "service/account.h"

#include <gtest/gtest.h>

#include "records/errors.h"
#include "service/session.h"
#include "service/support/test_service.h"

using lumo::Json;
using lumo::testing::Reply;
using lumo::testing::TestService;
namespace api = lumo::LumoAPI;

namespace {

using lumo::testing::failureOf;

class Account : public ::testing::Test {
  protected:
    // Starts without a session, which the checks for an empty token store depend on.
    void SetUp() override { api::forget(); }
    void TearDown() override { api::forget(); }

    TestService service;
    // Takes `service`, so it has to follow it in this order.
    lumo::testing::ServiceEnvironment environment{service};
};

TEST(Trimmed, UnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string in, out;
    };
    // The table covers ASCII and Unicode white space at the ends, inner spaces that must stay, and
    // input that is not UTF-8, which comes back whole even though it ends in a plain space.
    const Case cases[] = {
        {"  a@example.com \n", "a@example.com"},
        {"\t\r\na@b\v\f", "a@b"},
        {"\u3000a b\u00a0", "a b"},    // ideographic and no-break spaces
        {"\u2028a\u2029\u0085", "a"},  // line and paragraph separators, NEL
        {"a\u200bb", "a\u200bb"},      // a zero-width space is not white space
        {" \n ", ""},
        {"", ""},
        {"\xff a ", "\xff a "},  // not UTF-8: left as it is
    };
    for (const Case& c : cases) EXPECT_EQ(api::trimmed(c.in), c.out) << c.in;
}

TEST_F(Account, SignupSendsTheTrimmedAddressAndTheExactPassword) {
    // The spaces around the address are slips of typing and are removed, but those in a password
    // may belong to it and must reach the service unchanged.
    api::signup("  me@example.com\n", " pass word ");
    auto got = service.requests("signup");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Json::parse(got[0].body),
              Json({{"email", "me@example.com"}, {"password", " pass word "}}));
    EXPECT_EQ(got[0].header("Authorization"), std::nullopt);
}

TEST_F(Account, ConfirmSendsTheExactCode) {
    // The code travels as text: as a number, " 0042" would lose its space and its leading zeros.
    api::confirm("me@example.com ", " 0042");
    auto got = service.requests("confirm");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Json::parse(got[0].body), Json({{"email", "me@example.com"}, {"code", " 0042"}}));
}

TEST_F(Account, RepliesThatAreNotFlagsFail) {
    // The two halves fail at different points. Here the status is 200 but "yes" is not a boolean,
    // so the reader's type error appears; below, the status is 400 and the error code chooses the
    // sentence.
    service.answer("signup", Reply::json(200, R"({"ok":"yes"})"));
    EXPECT_EQ(failureOf([] { api::signup("a", "b"); }),
              "数据格式错误：服务的回复.ok 应为 true 或 false。");
    service.answer("confirm", Reply::json(400, R"({"error":"ExpiredCode"})"));
    EXPECT_EQ(failureOf([] { api::confirm("a", "b"); }), "验证码错误或已过期。");
}

TEST_F(Account, LoginStoresTheToken) {
    api::login("me@example.com", "pw");
    EXPECT_EQ(api::token(), TestService::kToken);
}

TEST_F(Account, LoginFailuresStoreNothing) {
    struct Case {
        Reply reply;
        std::string message;
    };
    // The first three replies have status 200 and fail on the token: it is absent, has 64 capital
    // letters, or is a number. The last two are refusals by the service.
    const Case cases[] = {
        {Reply::json(200, R"({"session":"x"})"), "未获取登录凭据。"},
        {Reply::json(200, R"({"token":")" + std::string(64, 'A') + "\"}"), "登录失败"},
        {Reply::json(200, R"({"token":5})"), "数据格式错误：服务的回复.token 应为字符串。"},
        {Reply::json(401, R"({"error":"LOGIN_FAILED"})"), "登录失败，请检查邮箱和密码。"},
        {Reply::json(403, R"({"error":"EmailUnverified"})"), "请先完成邮箱验证。"},
    };
    for (const Case& c : cases) {
        service.answer("login", c.reply);
        EXPECT_EQ(failureOf([] { api::login("me@example.com", "pw"); }), c.message) << c.reply.body;
        // Checked after each reply, so a token stored before the failure was noticed would show up
        // here.
        EXPECT_EQ(api::token(), std::nullopt) << c.reply.body;
    }
}

TEST_F(Account, LogoutWithoutSessionSendsNothing) {
    // Without a token there is no session to end, so this returns without a failure and without a
    // request.
    api::logout();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(api::token(), std::nullopt);
}

TEST_F(Account, LogoutTellsTheServiceAndForgets) {
    api::remember(TestService::kToken);
    api::logout();
    auto got = service.requests("logout");
    ASSERT_EQ(got.size(), 1u);
    // Logout has nothing to say in its body, yet still sends an empty JSON object; the session is
    // named by the header.
    EXPECT_EQ(got[0].body, "{}");
    EXPECT_EQ(got[0].header("Authorization"), std::string("Bearer ") + TestService::kToken);
    EXPECT_EQ(api::token(), std::nullopt);
}

TEST_F(Account, LogoutOfAnExpiredSessionFailsAndForgets) {
    api::remember(TestService::kToken);
    service.answer("logout", Reply::json(401, R"({"error":"UNAUTHENTICATED"})"));
    // The service no longer knows this session, so the token is useless and is dropped, although
    // the caller still gets the failure.
    EXPECT_EQ(failureOf([] { api::logout(); }), "登录已过期，请重新登录。");
    EXPECT_EQ(api::token(), std::nullopt);
}

TEST_F(Account, FailedLogoutKeepsTheSession) {
    api::remember(TestService::kToken);
    service.answer("logout", Reply::json(429, R"({"error":"RateLimited"})"));
    EXPECT_EQ(failureOf([] { api::logout(); }), "请求过于频繁，请稍后再试。");
    // Unlike an expired session, one refused for too many requests may still be valid. Keeping the
    // token lets the user try the logout again.
    EXPECT_EQ(api::token(), TestService::kToken);
}

}  // namespace
