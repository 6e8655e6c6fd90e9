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

#include <functional>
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

// The service base URL in force: the build setting, or LUMO_SERVICE_URL when set (HTTPS only).
std::string baseURL();

}  // namespace lumo::LumoAPI
