#pragma once
// Counting text the way a reader does: user-perceived characters (extended grapheme clusters),
// so that "é" written as e + combining accent, a flag or a family emoji each count as one.
//
// Thread-safety: pure function; any thread.

#include <cstdint>
#include <string>

#include "records/limits.h"
#include "render/sentences.h"

namespace lumo {

// Number of user-perceived characters of UTF-8 `text`. Malformed bytes count as one each.
int64_t characters(const std::string& text);

// The caption rules, in one place for every face that takes a caption from a user.
using limits::kMostCaptionCharacters;  // user-perceived characters
using limits::kCaptionTooLong;
using sentences::kCaptionControl;  // render/sentences.h
using sentences::kCaptionEncoding;

// Why `text` cannot be drawn as a caption line whatever its length, or nothing: malformed UTF-8
// (kCaptionEncoding), or a control character (kCaptionControl) — U+0000 … U+001F (NUL ends the
// drawn text; BEL, ESC, CR, LF, TAB draw as boxes), U+007F … U+009F, and the line and paragraph
// separators U+2028 and U+2029. Joiners and variation selectors (emoji sequences) are fine.
const char* captionTextProblem(const std::string& text);

// The caption check wherever a user gives a caption (`lumo cut --caption`, the Studio's caption
// step): at most 24 user-perceived characters ("字幕最多 24 个字符"), then captionTextProblem.
// Throws Failure with the sentence.
void checkCaption(const std::string& text);

}  // namespace lumo
