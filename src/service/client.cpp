// The service client: settings, the one libcurl set-up, the exchange, and the reading of replies.
//
// What runs where: post runs entirely on the calling thread (libcurl's easy interface); the only
// state shared between calls is the libcurl global initialisation and a share object holding the
// DNS cache, both made once and guarded by their own locks. Connections, TLS sessions and cookies
// are never shared or kept, so every call verifies the server afresh with exactly the trust it
// was configured with.

#include "service/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "records/errors.h"
#include "records/sentences.h"
#include "service/sentences.h"
#include "service/session.h"
#include "service/transport.h"

namespace lumo {
namespace {

constexpr long kTransferLimitSeconds = 255;  // the whole exchange
constexpr long kRequestLimitSeconds = 245;   // connecting, or waiting without any data moving

}  // namespace

namespace LumoAPI {
namespace {

// The service's error codes, compared exactly and in this order; the first match decides.
struct ErrorCode {
    const char* code;
    const char* message;
};
constexpr std::array<ErrorCode, 13> kErrorTable{{
    {"UNAUTHENTICATED", sentences::kSessionExpired},
    {"REGION", sentences::kRegionClosed},
    {"EmailUnverified", sentences::kVerifyEmailFirst},
    {"LOGIN_FAILED", sentences::kLoginRefused},
    {"InvalidCode", sentences::kBadCode},
    {"ExpiredCode", sentences::kBadCode},
    {"InvalidPassword", sentences::kWeakPassword},
    {"LIMIT", sentences::kTooManyRequests},
    {"RateLimited", sentences::kTooManyRequests},
    {"REQUEST_ALREADY_DISPATCHED", sentences::kAlreadySubmitted},
    {"IDEMPOTENCY_CONFLICT", sentences::kAlreadySubmitted},
    {"UNSUPPORTED_INPUT_SIZE", sentences::kRequestTooLarge},
    {"TOO_LARGE", sentences::kRequestTooLarge},
}};

bool validBaseURL(const std::string& url) {
    const std::string scheme = "https://";
    if (url.size() <= scheme.size() + 3 || url.compare(0, scheme.size(), scheme) != 0) return false;
    if (url.compare(url.size() - 3, 3, "v1/") != 0) return false;
    // A host must follow the scheme, and the text must be one plain URL: no white space, no
    // control characters, no user information, query or fragment.
    std::string::size_type hostEnd = url.find('/', scheme.size());
    if (hostEnd == scheme.size()) return false;
    if (url[url.size() - 4] != '/') return false;  // "…/v1/", not "…xv1/"
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '\\') return false;
    }
    std::string host = url.substr(scheme.size(), hostEnd - scheme.size());
    return host.find('@') == std::string::npos;
}

bool validPath(const std::string& path) {
    if (path.empty()) return false;
    for (unsigned char c : path) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Reads an error reply's body as an object of strings and returns its "error" text, or nothing.
std::optional<std::string> errorCode(const std::string& body) {
    Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string()) return std::nullopt;
    }
    auto found = value.find("error");
    if (found == value.end()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::string baseURL() {
    const char* overridden = std::getenv("LUMO_SERVICE_URL");
    std::string url = overridden != nullptr ? overridden : LUMO_SERVICE_URL_DEFAULT;
    check(validBaseURL(url), sentences::kBadServiceSetting);
    return url;
}

Json post(const std::string& path, const Json& body, const std::optional<std::string>& token,
          const CancelCheck& cancelled) try {
    check(validPath(path), sentences::kBadServicePath);
    const std::string url = baseURL() + path;

    std::string bytes;
    try {
        bytes = body.dump();
    } catch (const Json::exception& error) {
        throw LibraryError(error.what());
    }
    check(bytes.size() <= maxBodyBytes, sentences::kSamplesTooLarge);

    service::Exchange reply = service::exchange(url, bytes, token, cancelled);
    bytes.clear();
    bytes.shrink_to_fit();

    if (reply.status == 200) return parseJson(reply.body, sentences::kServiceReply);

    std::optional<std::string> code = errorCode(reply.body);
    if (!code) throw Failure(sentences::kNoServiceResult);
    for (const ErrorCode& row : kErrorTable) {
        if (*code != row.code) continue;
        if (*code == "UNAUTHENTICATED" && LumoAPI::token() == token) forget();
        throw Failure(row.message);
    }
    throw Failure(sentences::kNoServiceResult);
} catch (LibraryError& error) {
    error.explain(sentences::kCannotReachService);
    throw;
}

std::map<std::string, std::string> strings(const Json& reply) {
    json::requireObject(reply, sentences::kServiceReply);
    std::map<std::string, std::string> values;
    for (const auto& [key, item] : reply.items()) {
        if (!item.is_string())
            json::fail(sentences::kServiceReply + ("." + key), sentences::kShouldBeString);
        values.emplace(key, item.get<std::string>());
    }
    return values;
}

std::map<std::string, bool> flags(const Json& reply) {
    json::requireObject(reply, sentences::kServiceReply);
    std::map<std::string, bool> values;
    for (const auto& [key, item] : reply.items()) {
        if (!item.is_boolean())
            json::fail(sentences::kServiceReply + ("." + key), sentences::kShouldBeBool);
        values.emplace(key, item.get<bool>());
    }
    return values;
}

}  // namespace LumoAPI

namespace service {
namespace {

// The process-wide part of the set-up: libcurl's global state and a share of the DNS cache.
class Shared {
  public:
    static Shared& get() {
        static Shared shared;  // initialised once, safely against racing first uses
        return shared;
    }
    CURLSH* share() const { return share_.get(); }

  private:
    struct ShareDeleter {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };

    Shared() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw LibraryError("libcurl could not be initialised");
        }
        share_.reset(curl_share_init());
        if (!share_) throw LibraryError("libcurl could not make its share object");
        curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks_[static_cast<size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks_[static_cast<size_t>(data) % kLocks].unlock();
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, kLocks> locks_;
    std::unique_ptr<CURLSH, ShareDeleter> share_;
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
    std::string body;
    bool overflowed = false;
    const LumoAPI::CancelCheck* cancelled = nullptr;
    bool wasCancelled = false;
};

size_t receive(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (bytes > LumoAPI::maxReplyBytes - transfer->body.size()) {
        transfer->overflowed = true;
        return 0;  // ends the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (*transfer->cancelled && (*transfer->cancelled)()) {
        transfer->wasCancelled = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

// Adds the authorities of LUMO_CA_FILE to those libcurl already loaded into the TLS context.
CURLcode addAuthorities(CURL*, void* context, void* user) {
    const char* file = static_cast<const char*>(user);
    if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(context), file, nullptr) != 1) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

bool plainHeaderValue(const std::string& value) {
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// How often a transfer looks at its cancel check while it waits on the network. libcurl's own
// progress callback may come only once a second while nothing arrives.
constexpr int kCancelPollMs = 20;

// Runs the transfer to its end, looking at the cancel check at least every kCancelPollMs; a
// cancel ends it at once (transfer.wasCancelled).
CURLcode perform(CURL* handle, Transfer& transfer) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) throw LibraryError("libcurl could not make a transfer handle");
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
        throw LibraryError("libcurl could not start the transfer");
    }
    struct Detach {
        CURLM* multi;
        CURL* handle;
        ~Detach() { curl_multi_remove_handle(multi, handle); }
    } detach{multi.get(), handle};
    int running = 1;
    while (running > 0) {
        CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (code != CURLM_OK) throw LibraryError(curl_multi_strerror(code));
        if (transfer.wasCancelled) return CURLE_ABORTED_BY_CALLBACK;
        if (*transfer.cancelled && (*transfer.cancelled)()) {
            transfer.wasCancelled = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (running == 0) break;
        code = curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr);
        if (code != CURLM_OK) throw LibraryError(curl_multi_strerror(code));
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            return message->data.result;
        }
    }
    return CURLE_RECV_ERROR;
}

}  // namespace

Exchange exchange(const std::string& url, const std::string& body,
                  const std::optional<std::string>& token, const LumoAPI::CancelCheck& cancelled) {
    if (cancelled && cancelled()) throw Cancelled();
    check(!token || plainHeaderValue(*token), sentences::kBadSessionToken);
    Shared& shared = Shared::get();

    // Declared before the handle, so that everything it points at outlives it.
    Transfer transfer;
    transfer.cancelled = &cancelled;
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto addHeader = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) throw LibraryError("libcurl could not store a header");
        (void)headers.release();
        headers.reset(grown);
    };
    addHeader("Content-Type: application/json");
    addHeader("Expect:");  // send the body at once, without waiting for "100 Continue"
    if (token) addHeader("Authorization: Bearer " + *token);

    // The extra trust anchors are read per call, so a changed setting takes effect at once.
    const char* extraAuthorities = std::getenv("LUMO_CA_FILE");
    if (extraAuthorities != nullptr && *extraAuthorities == '\0') extraAuthorities = nullptr;

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw LibraryError("libcurl could not make a transfer handle");
    CURL* handle = easy.get();

    curl_easy_setopt(handle, CURLOPT_SHARE, shared.share());
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kRequestLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kRequestLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Orvik-Lumo");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(LumoAPI::maxReplyBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    if (extraAuthorities != nullptr) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addAuthorities);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<char*>(extraAuthorities));
    }

    CURLcode result = perform(handle, transfer);
    if (transfer.wasCancelled) throw Cancelled();
    if (transfer.overflowed || result == CURLE_FILESIZE_EXCEEDED)
        throw Failure(sentences::kNoServiceResult);
    if (result != CURLE_OK) {
        throw LibraryError(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
    }

    Exchange reply;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

}  // namespace service
}  // namespace lumo
