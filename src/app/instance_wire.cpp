#include "app/instance_wire.h"

namespace lumo::shell {

namespace {

void put(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::optional<uint32_t> take(std::string_view bytes, size_t& at) {
    if (bytes.size() - at < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    at += 4;
    return value;
}

bool usable(std::string_view name) {
    return !name.empty() && name.size() <= kMostNameBytes && name.find('\0') == name.npos;
}

}  // namespace

std::string openRequest(const std::vector<std::string>& names) {
    std::vector<const std::string*> kept;
    size_t total = 4;
    for (const std::string& name : names) {
        if (!usable(name)) continue;
        if (kept.size() == kMostNames || total + 4 + name.size() > kMostRequestBytes) break;
        kept.push_back(&name);
        total += 4 + name.size();
    }
    std::string out;
    out.reserve(total);
    put(out, static_cast<uint32_t>(kept.size()));
    for (const std::string* name : kept) {
        put(out, static_cast<uint32_t>(name->size()));
        out += *name;
    }
    return out;
}

OpenRead readOpenRequest(std::string_view bytes) {
    using State = OpenRead::State;
    OpenRead read;
    if (bytes.size() > kMostRequestBytes) bytes = bytes.substr(0, kMostRequestBytes);
    size_t at = 0;
    const auto count = take(bytes, at);
    if (!count) return read;
    if (*count > kMostNames) return {State::invalid, {}, 0};
    std::vector<std::string> names;
    names.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const auto length = take(bytes, at);
        if (!length) return read;
        if (*length == 0 || *length > kMostNameBytes || at + *length > kMostRequestBytes)
            return {State::invalid, {}, 0};
        if (bytes.size() - at < *length) return read;
        std::string_view name = bytes.substr(at, *length);
        if (!usable(name)) return {State::invalid, {}, 0};
        names.emplace_back(name);
        at += *length;
    }
    return {State::complete, std::move(names), at};
}

}  // namespace lumo::shell
