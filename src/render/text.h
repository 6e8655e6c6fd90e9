#pragma once
// Counting text the way a reader does: user-perceived characters (extended grapheme clusters),
// so that "é" written as e + combining accent, a flag or a family emoji each count as one.
//
// Thread-safety: pure function; any thread.

#include <cstdint>
#include <string>

namespace lumo {

// Number of user-perceived characters of UTF-8 `text`. Malformed bytes count as one each.
int64_t characters(const std::string& text);

}  // namespace lumo
