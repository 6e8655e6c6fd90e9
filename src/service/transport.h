#pragma once
// The HTTPS exchange under `post`: one request, the complete reply, nothing interpreted.
// Internal to the service module (and its tests).
//
// Ownership: the process-wide libcurl set-up (global init and a share of the DNS cache) is made
// once on first use and lives until exit; each exchange owns its own easy handle.
// Thread-safety: exchange may be called from any thread at once; it blocks until the reply.

#include <string>

#include "service/client.h"

namespace lumo::service {

struct Exchange {
    long status = 0;   // the HTTP status of the reply
    std::string body;  // the reply body, at most maxReplyBytes
};

// POSTs `body` to `url` with the fixed rules of the service client (HTTPS only, no redirects
// followed, verification on, no cookies, no .netrc, the time limits). A transport failure throws
// LibraryError with libcurl's own description; a true `cancelled` throws lumo::Cancelled.
Exchange exchange(const std::string& url, const std::string& body,
                  const std::optional<std::string>& token, const LumoAPI::CancelCheck& cancelled);

}  // namespace lumo::service
