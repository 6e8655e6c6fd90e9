/*
 * Runs an HTTPS server inside the test process, with a freshly made certificate authority, so that
 * client code can be tried against scripted replies. The constructor makes the certificates, binds
 * a port and starts the listening thread; each request then passes through one handler that
 * records it, picks a scripted or default reply and sends it whole or in pieces. Test and server
 * threads share one State, whose mutex guards the stop flag, the recorded requests and the
 * answers. Its condition variable announces both new requests and the stop. The destructor raises
 * the flag before stopping the server, so waiting replies end early.
 */
#include "service/support/test_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lumo::testing {
namespace {

// Runs a program with fixed arguments (no shell), its output discarded; throws when it fails.
void run(const std::vector<std::string>& arguments) {
    // The pointers refer to the caller's strings, which outlive the call. The list is built before
    // the fork, so the child has no memory to allocate, and execvp needs the null pointer at its
    // end.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // The child reaches _exit only when execvp fails. That skips the exit handlers and stream
    // buffers copied from the parent, and 127 is the shell's usual code for a command not found.
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so only that error is retried.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as failed too. The message quotes the first two arguments,
    // so callers must pass at least two.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("test service: `" + arguments[0] + " " + arguments[1] +
                                 "` failed");
    }
}

// Makes a fresh authority and a server certificate for 127.0.0.1 and localhost in `dir`.
void makeCertificates(const std::filesystem::path& dir) {
    const std::string d = dir.string();
    // The self-signed authority. The option -nodes leaves the key unencrypted, since nobody could
    // type a passphrase.
    run({"openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         d + "/ca.key",
         "-out",
         d + "/ca.crt",
         "-days",
         "2",
         "-subj",
         "/CN=Lumo Test Authority",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
    // Makes the server's key and a signing request only; the authority signs it in the last step.
    run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj",
         "/CN=127.0.0.1"});
    {
        std::ofstream extensions(dir / "server.ext");
        extensions << "basicConstraints=critical,CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    }
    run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
         d + "/ca.key", "-CAcreateserial", "-out", d + "/server.crt", "-days", "2", "-extfile",
         d + "/server.ext"});
}

// Comparing the sizes first keeps std::equal from running past the end of b. The characters are
// taken as unsigned because tolower is undefined for negative values other than EOF.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

Reply defaultReply(const std::string& endpoint) {
    if (endpoint == "signup" || endpoint == "confirm" || endpoint == "logout") {
        return Reply{.status = 200, .body = R"({"ok":true})"};
    }
    if (endpoint == "login") {
        return Reply{.status = 200,
                     .body = std::string(R"({"token":")") + TestService::kToken + "\"}"};
    }
    return Reply{.status = 404, .body = R"({"error":"NOT_FOUND"})"};
}

}  // namespace

std::optional<std::string> Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return std::nullopt;
}

// Lives on the heap, so the handlers and the listening thread can hold a plain pointer to it for
// as long as the server runs.
struct TestService::State {
    std::filesystem::path dir;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Signals two things, a new request and the stop, so each waiter checks its own condition
    // again on waking.
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<Request> received;
    std::map<std::string, std::function<Reply(const Request&)>> answers;

    // Sleeps for `duration` unless the service stops first; true when it is stopping.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock<std::mutex> lock(mutex);
        // A wake-up caused by a new request does not end the pause, because the condition looks at
        // the stop flag alone. With a duration of zero it returns the flag at once.
        return changed.wait_for(lock, duration, [this] { return stopping; });
    }

    // Runs on the server's own threads, possibly for several requests at a time, so shared fields
    // are touched only under the mutex.
    void serve(const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = in.method;
        request.target = in.path;
        const std::string prefix = "/v1/";
        // Searching from position 0 matches the prefix only at the start: "/v1/login" gives
        // "login", while "/other" stays whole.
        request.endpoint = in.path.rfind(prefix, 0) == 0 ? in.path.substr(prefix.size()) : in.path;
        for (const auto& [key, value] : in.headers) request.headers.emplace_back(key, value);
        request.body = in.body;

        // The answer is copied under the lock but called after its release. A responder may
        // therefore take its time or call members of TestService, which would deadlock if the
        // mutex were still held.
        std::function<Reply(const Request&)> respond;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before the reply is made or delayed, so a test can wait for a request and
            // act while its answer is still pending.
            received.push_back(request);
            auto found = answers.find(request.endpoint);
            if (found != answers.end()) respond = found->second;
        }
        changed.notify_all();
        Reply reply = respond ? respond(request) : defaultReply(request.endpoint);

        // A stop during the delay ends the request with 503 instead of holding up the shutdown.
        if (reply.delay.count() > 0 && pause(reply.delay)) {
            out.status = 503;
            return;
        }
        out.status = reply.status;
        std::string contentType = "application/json";
        for (const auto& [key, value] : reply.headers) {
            // The type is kept aside because it is passed along with the body; setting it as an
            // ordinary header as well would send it twice.
            if (sameName(key, "Content-Type"))
                contentType = value;
            else
                out.set_header(key, value);
        }
        if (reply.chunkBytes == 0) {
            out.set_content(reply.body, contentType);
            return;
        }
        // The provider runs after serve has returned and its reply is gone, so the body moves into
        // shared ownership held by the lambda.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        size_t chunk = reply.chunkBytes;
        std::chrono::milliseconds gap = reply.chunkDelay;
        out.set_content_provider(
            body->size(), contentType,
            [this, body, chunk, gap](size_t offset, size_t length, httplib::DataSink& sink) {
                // Here length is what remains from offset: a body of 10 bytes in chunks of 4 goes
                // out as 4, 4 and 2.
                size_t piece = std::min(chunk, length);
                if (!sink.write(body->data() + offset, piece)) return false;
                // Returning false breaks the transfer off, so a stopping service cuts a slow body
                // short.
                return !pause(gap);
            });
    }
};

TestService::TestService() : state_(std::make_unique<State>()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-service-XXXXXX").string();
    // mkdtemp replaces the X characters in place and creates the folder with access for the owner
    // only, which suits the private keys kept there.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("test service: mkdtemp failed");
    state_->dir = pattern;
    makeCertificates(state_->dir);

    const std::string cert = (state_->dir / "server.crt").string();
    const std::string key = (state_->dir / "server.key").string();
    state_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    // The server object is constructed even when the certificate or key cannot be loaded, so this
    // must be asked separately.
    if (!state_->server->is_valid()) throw std::runtime_error("test service: TLS set-up failed");
    // Raises the limit to 64 MiB, or 67108864 bytes, for request bodies.
    state_->server->set_payload_max_length(64u * 1024u * 1024u);
    state_->server->set_tcp_nodelay(true);  // no Nagle pauses between header and body writes
    State* state = state_.get();
    auto handler = [state](const httplib::Request& in, httplib::Response& out) {
        state->serve(in, out);
    };
    // The pattern matches every path, and the methods below share the handler, so a request with
    // an unexpected path or method is recorded instead of being turned away by the library.
    state_->server->Post(".*", handler);
    state_->server->Get(".*", handler);
    state_->server->Put(".*", handler);
    state_->server->Delete(".*", handler);
    state_->server->Patch(".*", handler);
    // Binding happens before the thread starts, so the port is known by the time the constructor
    // returns.
    state_->port = state_->server->bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) throw std::runtime_error("test service: no free port");
    state_->thread = std::thread([state] { state->server->listen_after_bind(); });
    // stop() only ends a server that is already listening, so wait for that before going on.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!state_->server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A join could block for good here, so the thread is detached, and the State is given up on
    // purpose to stay valid for it.
    if (!state_->server->is_running()) {
        state_->server->stop();
        state_->thread.detach();
        (void)state_.release();  // the stuck thread still uses it
        throw std::runtime_error("test service: the server did not start");
    }
}

TestService::~TestService() {
    {
        // Setting the flag under the mutex means a waiter cannot check it, miss the notification
        // and then sleep on.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server->stop();
    // Joining before the folder and the State go away ensures that the listening thread no longer
    // uses them.
    if (state_->thread.joinable()) state_->thread.join();
    std::error_code ignored;
    std::filesystem::remove_all(state_->dir, ignored);
}

int TestService::port() const {
    return state_->port;
}

std::string TestService::baseURL() const {
    // Uses the numeric address, which the server certificate names. The closing slash lets an
    // endpoint name be appended directly.
    return "https://127.0.0.1:" + std::to_string(state_->port) + "/v1/";
}

std::string TestService::caFile() const {
    return (state_->dir / "ca.crt").string();
}

void TestService::answer(const std::string& endpoint, Reply reply) {
    // The lambda hands out a copy for each request, so moving the body out while serving leaves
    // the stored reply intact.
    answer(endpoint, [reply](const Request&) { return reply; });
}

void TestService::answer(const std::string& endpoint,
                         std::function<Reply(const Request&)> respond) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replaces any earlier answer for the endpoint; a request that has already picked its answer
    // keeps the old one.
    state_->answers[endpoint] = std::move(respond);
}

std::vector<Request> TestService::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Returns a copy made under the lock, so the caller can go through it while more requests
    // arrive.
    return state_->received;
}

std::vector<Request> TestService::requests(const std::string& endpoint) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<Request> found;
    for (const Request& request : state_->received) {
        if (request.endpoint == endpoint) found.push_back(request);
    }
    return found;
}

void TestService::clearRequests() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->received.clear();
}

bool TestService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Counts requests to all endpoints since the last clearRequests. The result is the condition
    // itself, so a count reached just as the time runs out still gives true.
    return state_->changed.wait_for(lock, timeout,
                                    [this, count] { return state_->received.size() >= count; });
}

ServiceEnvironment::ServiceEnvironment(const TestService& service) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"LUMO_SERVICE_URL", service.baseURL()},
        {"LUMO_CA_FILE", service.caFile()},
        {"NO_PROXY", "127.0.0.1,localhost"},
        {"no_proxy", "127.0.0.1,localhost"},
    };
    for (const auto& [name, value] : values) {
        // An unset variable is saved as nullopt, apart from one set to an empty string, so that
        // each can be restored as it was.
        const char* previous = std::getenv(name.c_str());
        saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

ServiceEnvironment::~ServiceEnvironment() {
    // Restores in reverse order of setting. Nested environments work as well, provided the inner
    // one ends first, since each saved the values it found.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

}  // namespace lumo::testing
