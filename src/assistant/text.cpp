#include "assistant/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace lumo::text {

namespace {

// Walks the scalars of `text`; `visit(scalar, begin, end)` for each. Returns false at the first
// ill-formed sequence.
template <typename Visit>
bool walk(const std::string& text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
    int32_t at = 0;
    while (at < length) {
        const int32_t begin = at;
        UChar32 scalar = 0;
        U8_NEXT(bytes, at, length, scalar);
        if (scalar < 0) return false;
        if (!visit(scalar, begin, at)) break;
    }
    return true;
}

bool valid(const std::string& text) {
    return walk(text, [](UChar32, int32_t, int32_t) { return true; });
}

}  // namespace

bool same(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (!valid(a) || !valid(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) return false;
    icu::UnicodeString left = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
    icu::UnicodeString right = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
    if (U_FAILURE(status)) return false;
    return left == right;
}

std::optional<int64_t> scalars(const std::string& text) {
    int64_t count = 0;
    if (!walk(text, [&](UChar32, int32_t, int32_t) { return ++count, true; })) return std::nullopt;
    return count;
}

bool hasLineBreak(const std::string& text) {
    bool found = false;
    const bool ok = walk(text, [&](UChar32 scalar, int32_t, int32_t) {
        switch (scalar) {
            case 0x000A:
            case 0x000B:
            case 0x000C:
            case 0x000D:
            case 0x0085:
            case 0x2028:
            case 0x2029:
                found = true;
                return false;
            default:
                return true;
        }
    });
    return found || !ok;
}

std::string trimmed(const std::string& text) {
    // Byte offsets of the first and one past the last scalar that is not white space.
    int32_t first = -1;
    int32_t last = 0;
    const bool ok = walk(text, [&](UChar32 scalar, int32_t begin, int32_t end) {
        if (!u_isUWhiteSpace(scalar)) {
            if (first < 0) first = begin;
            last = end;
        }
        return true;
    });
    if (!ok) return text;
    if (first < 0) return std::string();
    return text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first));
}

}  // namespace lumo::text
