#include "render/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "records/errors.h"

namespace lumo {

int64_t characters(const std::string& text) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (U_FAILURE(status) || !clusters) {
        // Without break rules, fall back to code points, never fewer than the clusters.
        return unicode.countChar32();
    }
    clusters->setText(unicode);
    int64_t count = 0;
    for (int32_t at = clusters->next(); at != icu::BreakIterator::DONE; at = clusters->next()) {
        ++count;
    }
    return count;
}

const char* captionTextProblem(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        uint32_t scalar = 0;
        size_t length = 0;
        if (lead < 0x80) {
            scalar = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            scalar = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            scalar = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            scalar = lead & 0x07u;
            length = 4;
        } else {
            return kCaptionEncoding;
        }
        if (i + length > size) return kCaptionEncoding;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return kCaptionEncoding;
            scalar = (scalar << 6) | (bytes[i + k] & 0x3Fu);
        }
        // Over-long forms, surrogates and values beyond Unicode are not UTF-8.
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (scalar < kLeast[length] || (scalar >= 0xD800 && scalar <= 0xDFFF) ||
            scalar > 0x10FFFF) {
            return kCaptionEncoding;
        }
        if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x2028 ||
            scalar == 0x2029) {
            return kCaptionControl;
        }
        i += length;
    }
    return nullptr;
}

void checkCaption(const std::string& text) {
    check(characters(text) <= kMostCaptionCharacters, kCaptionTooLong);
    if (const char* problem = captionTextProblem(text)) throw Failure(problem);
}

}  // namespace lumo
