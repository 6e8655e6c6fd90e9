#pragma once
// Unicode text rules of the assistant: canonical equivalence, scalar counting, line breaks,
// trimming. All functions take UTF-8 and are pure (safe from any thread, never block).

#include <cstdint>
#include <optional>
#include <string>

namespace lumo::text {

// True when `a` and `b` are canonically equivalent (equal after canonical decomposition). Texts
// that are not valid UTF-8 are equal only byte for byte.
bool same(const std::string& a, const std::string& b);

// The number of Unicode scalars, or nothing when `text` is not valid UTF-8.
std::optional<int64_t> scalars(const std::string& text);

// True when `text` holds a line-break character: one whose first scalar is U+000A, U+000B,
// U+000C, U+000D, U+0085, U+2028 or U+2029. Invalid UTF-8 counts as holding one.
bool hasLineBreak(const std::string& text);

// `text` without Unicode white space (which includes the new-line characters) at both ends.
std::string trimmed(const std::string& text);

}  // namespace lumo::text
