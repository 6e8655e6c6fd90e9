#pragma once
// LumoAPI — the client of the remote editing service and the stored session.
//
// One process-wide HTTP set-up (libcurl), created on first use and never replaced; `post` sends
// one JSON body to an endpoint under the service base URL and returns the decoded JSON reply, or
// fails with a Failure whose sentence is ready to show. HTTPS only, redirects never followed, TLS
// verification always on, no cookies and no stored credentials.
//
// Thread-safety: post may be called from any thread; each call blocks until the reply, the
// failure, or cancellation.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "records/json.h"

namespace lumo::LumoAPI {

// Returns true when the caller wants the request abandoned; polled during the transfer, and a
// true answer ends post with lumo::Cancelled.
using CancelCheck = std::function<bool()>;

// POST `body` to base URL + `path` ("signup", "confirm", "login", "logout", "direct"), with
// "Authorization: Bearer TOKEN" only when `token` is given. Returns the reply body parsed as JSON
// (status 200 only); the caller reads it as the record it expects.
Json post(const std::string& path, const Json& body, const std::optional<std::string>& token = {},
          const CancelCheck& cancelled = {});

// The service base URL in force: the build setting, or LUMO_SERVICE_URL when set (HTTPS only,
// ending in "v1/"); an unusable setting fails with a Failure. LUMO_CA_FILE, when set, names an
// extra PEM bundle of trusted authorities, added to the system's own (for self-hosted services).
std::string baseURL();

// The largest request body post sends, in bytes; a larger one fails before anything is sent.
inline constexpr std::size_t maxBodyBytes = 9 * 1024 * 1024;

// The largest reply body post reads, in bytes; a longer reply is abandoned.
inline constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;

// Reads a successful reply as the record the account endpoints promise: an object whose values
// are all strings ("login"), or all true/false ("signup", "confirm", "logout"). Any other shape
// fails with the reading Failure.
std::map<std::string, std::string> strings(const Json& reply);
std::map<std::string, bool> flags(const Json& reply);

}  // namespace lumo::LumoAPI
