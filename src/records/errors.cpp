#include "records/errors.h"

#include <new>

#include "records/sentences.h"

namespace lumo {
namespace {

// A library's description on one line: line breaks and runs of blanks become one space, and the
// ends are trimmed (OpenCV's descriptions span several lines).
std::string oneLine(const std::string& text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (space) {
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

std::string sentence(const std::string& action, const std::string& description) {
    const std::string detail = oneLine(description);
    return detail.empty() ? action + "。" : action + "：" + detail;
}

}  // namespace

std::optional<std::string> failureText(const std::exception& error) {
    if (dynamic_cast<const Cancelled*>(&error)) return std::nullopt;
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        return failure->errorDescription();
    }
    if (const auto* library = dynamic_cast<const LibraryError*>(&error)) {
        return sentence(library->action().empty() ? sentences::kCannotComplete : library->action(),
                        library->what());
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) return sentences::kOutOfMemory;
    return sentence(sentences::kCannotComplete, error.what());
}

std::optional<std::string> failureText(const std::exception& error, size_t inputs) {
    std::optional<std::string> text = failureText(error);
    const std::string file = failedFile(error);
    if (!text || inputs <= 1 || file.empty()) return text;
    const size_t slash = file.find_last_of('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return (name.empty() ? file : name) + "：" + *text;
}

std::string failedFile(const std::exception& error) {
    if (const auto* located = dynamic_cast<const Located*>(&error)) return located->file();
    return {};
}

}  // namespace lumo
