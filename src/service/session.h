#pragma once
// The stored session: one token kept in the user's keychain (Secret Service through libsecret),
// or, where no Secret Service answers, in a file only its owner may read.
//
// Thread-safety: the calls may be made from any thread; each blocks on the keychain.

#include <optional>
#include <string>

namespace lumo::LumoAPI {

// The stored token; nothing when none is stored, the store refuses, or the bytes are not UTF-8.
// Never fails.
std::optional<std::string> token();

// Stores `token` (must match ^[0-9a-f]{64}$), replacing any stored one; fails with a Failure.
void remember(const std::string& token);

// Deletes the stored session, if any. Never fails.
void forget();

}  // namespace lumo::LumoAPI
