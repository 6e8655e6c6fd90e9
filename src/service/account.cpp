#include "service/account.h"

#include <cstdint>
#include <vector>

#include "records/errors.h"
#include "service/session.h"

namespace lumo::LumoAPI {
namespace {

bool whiteSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the scalar starting at `at`; returns its length in bytes, or 0 for invalid UTF-8.
size_t decode(const std::string& text, size_t at, uint32_t& scalar) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || at + length > text.size()) return 0;
    scalar = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        scalar = (scalar << 6) | (byte(at + i) & 0x3F);
    }
    return length;
}

// The byte offsets of every scalar's start, with the end of the text last; empty when invalid.
std::vector<size_t> boundaries(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size();) {
        uint32_t scalar = 0;
        size_t length = decode(text, at, scalar);
        if (length == 0) return {};
        starts.push_back(at);
        at += length;
    }
    starts.push_back(text.size());
    return starts;
}

void requireFlags(const Json& reply) {
    (void)flags(reply);
}

}  // namespace

std::string trimmed(const std::string& text) {
    std::vector<size_t> starts = boundaries(text);
    if (starts.empty()) return text;  // not UTF-8: sent as it is
    size_t first = 0;
    size_t last = starts.size() - 1;  // index of the end
    uint32_t scalar = 0;
    while (first < last && (decode(text, starts[first], scalar), whiteSpace(scalar))) ++first;
    while (last > first && (decode(text, starts[last - 1], scalar), whiteSpace(scalar))) --last;
    return text.substr(starts[first], starts[last] - starts[first]);
}

void signup(const std::string& email, const std::string& password, const CancelCheck& cancelled) {
    Json body = {{"email", trimmed(email)}, {"password", password}};
    requireFlags(post("signup", body, std::nullopt, cancelled));
}

void confirm(const std::string& email, const std::string& code, const CancelCheck& cancelled) {
    Json body = {{"email", trimmed(email)}, {"code", code}};
    requireFlags(post("confirm", body, std::nullopt, cancelled));
}

void login(const std::string& email, const std::string& password, const CancelCheck& cancelled) {
    Json body = {{"email", trimmed(email)}, {"password", password}};
    std::map<std::string, std::string> reply =
        strings(post("login", body, std::nullopt, cancelled));
    auto found = reply.find("token");
    check(found != reply.end(), kNoTokenMessage);
    remember(found->second);
}

void logout(const CancelCheck& cancelled) {
    if (std::optional<std::string> stored = token()) {
        requireFlags(post("logout", Json::object(), stored, cancelled));
    }
    forget();
}

}  // namespace lumo::LumoAPI
