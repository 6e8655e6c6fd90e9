#pragma once
// The single instance's wire form: what a later launch sends to the running app, and its answer.
//
// Request: a count of names, then each name as its length and its bytes; every number is 4 bytes,
// most significant first. A name is a file-system path exactly as the system spells it (any bytes
// but NUL, so newlines and bytes that are not UTF-8 travel unchanged), 1 … kMostNameBytes long;
// at most kMostNames names and kMostRequestBytes bytes in all. Answer: kAnswer, once the running
// app has taken the names.
//
// Thread-safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::shell {

inline constexpr size_t kMostNames = 1024;
inline constexpr size_t kMostNameBytes = 4096;  // PATH_MAX
inline constexpr size_t kMostRequestBytes = size_t{1} << 20;
inline constexpr std::string_view kAnswer = "ok\n";

// The request for `names`. Names that cannot be paths (empty, too long, holding a NUL) are left
// out; beyond kMostNames names or kMostRequestBytes bytes the rest are left out too (more than
// the app would take anyway).
std::string openRequest(const std::vector<std::string>& names);

struct OpenRead {
    enum class State { incomplete, complete, invalid };
    State state = State::incomplete;
    std::vector<std::string> names;  // when complete
    size_t used = 0;                 // bytes of the request, when complete
};

// Reads a request from the bytes received so far: complete (with its names), incomplete (more
// bytes may finish it) or invalid (it never can be: a count, a length or the total beyond the
// limits, an empty name or one with a NUL).
OpenRead readOpenRequest(std::string_view bytes);

}  // namespace lumo::shell
