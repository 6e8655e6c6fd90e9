#include "render/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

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

}  // namespace lumo
