#pragma once
// A local HTTPS stand-in for the remote editing service, for tests.
//
// TestService starts a TLS server (cpp-httplib) on 127.0.0.1 at a free port, with its own
// certificate authority and server certificate made by the `openssl` command in a private
// temporary folder. It answers POST /v1/ENDPOINT for the five endpoints ("signup", "confirm",
// "login", "logout", "direct") — and any other name — with the reply it was told to give, and
// records every request it got. Each TestService has its own authority, so one service's
// caFile() does not make another one trusted.
//
// Use from another test folder's CMakeLists.txt:
//
//   if(NOT TARGET lumo_test_service)
//     add_subdirectory(${PROJECT_SOURCE_DIR}/tests/service/support
//                      ${CMAKE_BINARY_DIR}/tests/service-support)
//   endif()
//   lumo_test(test_mine SOURCES mine_test.cpp DEPS lumo_assistant lumo_test_service)
//
// A test that stores or reads the session (remember, token, forget — post does on
// "UNAUTHENTICATED") should run with private HOME and XDG folders so that the user's own keyring
// and configuration are never touched; tests/service/session_env.sh does that, with a private
// unlocked keyring ("keyring"), or with no session bus so the owner-only file is used ("nobus"):
//
//   lumo_test(test_mine SOURCES … DEPS … WRAPPER sh ${PROJECT_SOURCE_DIR}/tests/service/session_env.sh keyring)
//
// and in the test (headers are included from the tests/ root):
//
//   #include "service/support/test_service.h"
//
//   lumo::testing::TestService service;
//   lumo::testing::ServiceEnvironment environment(service);  // LUMO_SERVICE_URL, LUMO_CA_FILE
//   service.answer("direct", {.status = 200, .body = R"({"plan": …})"});
//   … lumo::LumoAPI::post("direct", body, token) …
//   auto got = service.requests("direct");  // method, headers, body of each request
//
// Default answers: "signup", "confirm" and "logout" answer 200 {"ok":true}; "login" answers 200
// {"token": TestService::kToken}; any other endpoint (including "direct" until told otherwise)
// answers 404 {"error":"NOT_FOUND"}.
//
// Thread-safety: every member may be called from any thread while requests are served. The
// destructor stops the server (ending any delayed or slowly streamed reply early) and removes
// the temporary folder.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumo::testing {

// What the service answers to one request.
struct Reply {
    int status = 200;
    std::string body = "{}";
    // Extra reply headers, e.g. {"Location", "https://…"}; "Content-Type: application/json" is
    // sent unless one is given here.
    std::vector<std::pair<std::string, std::string>> headers;
    // Waits this long before answering at all.
    std::chrono::milliseconds delay{0};
    // When chunkBytes > 0, the body is streamed slowly: chunkBytes at a time, chunkDelay
    // between chunks (for cancellation tests).
    std::size_t chunkBytes = 0;
    std::chrono::milliseconds chunkDelay{0};

    // A JSON reply with that status and body.
    static Reply json(int status, std::string body) {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
};

// One request the service received.
struct Request {
    std::string endpoint;  // the name after /v1/, e.g. "login"
    std::string method;    // "POST", …
    std::string target;    // the whole request path, e.g. "/v1/login"
    std::vector<std::pair<std::string, std::string>> headers;  // as received
    std::string body;

    // The value of the first header of that name (compared without letter case), or nothing.
    std::optional<std::string> header(const std::string& name) const;
};

class TestService {
  public:
    // A valid session token (64 lowercase hex digits) that the default "login" answer hands out.
    static constexpr const char* kToken =
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    TestService();
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    int port() const;
    // "https://127.0.0.1:PORT/v1/" — the base URL to set as LUMO_SERVICE_URL.
    std::string baseURL() const;
    // The PEM certificate of this service's own authority — to set as LUMO_CA_FILE.
    std::string caFile() const;

    // From now on, answers `endpoint` with `reply` (every time).
    void answer(const std::string& endpoint, Reply reply);
    // From now on, answers `endpoint` with whatever `respond` returns for each request.
    void answer(const std::string& endpoint, std::function<Reply(const Request&)> respond);

    // Every request received so far, in order of arrival; or those of one endpoint.
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& endpoint) const;
    // Forgets the recorded requests (the answers stay).
    void clearRequests();
    // Waits until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Points the service client at `service` for its lifetime: sets LUMO_SERVICE_URL and LUMO_CA_FILE
// (and keeps 127.0.0.1 off any proxy), and restores the previous values when it ends.
class ServiceEnvironment {
  public:
    explicit ServiceEnvironment(const TestService& service);
    ~ServiceEnvironment();
    ServiceEnvironment(const ServiceEnvironment&) = delete;
    ServiceEnvironment& operator=(const ServiceEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace lumo::testing
