// JSON forms of the cloud records and the Base64 they carry.

#include <array>

#include "assistant/zephra.h"

namespace lumo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The wire form keeps the keys in declaration order; nlohmann's ordered_json preserves insertion.
using Ordered = OrderedJson;

Ordered ordered(const CloudFrame& frame) {
    Ordered out;
    out["seconds"] = frame.seconds;
    out["jpeg"] = frame.jpeg;
    return out;
}

Ordered ordered(const CloudAsset& asset) {
    Ordered out;
    out["info"] = orderedJson(asset.info);
    Ordered frames = Ordered::array();
    for (const CloudFrame& frame : asset.frames) frames.push_back(ordered(frame));
    out["frames"] = std::move(frames);
    if (asset.wav) out["wav"] = *asset.wav;
    return out;
}

Ordered ordered(const CloudJob& job) {
    Ordered out;
    Ordered assets = Ordered::array();
    for (const CloudAsset& asset : job.assets) assets.push_back(ordered(asset));
    out["assets"] = std::move(assets);
    out["brief"] = job.brief;
    out["frames"] = job.frames;
    out["ratio"] = job.ratio;
    out["audio"] = job.audio;
    if (job.previous) out["previous"] = orderedJson(*job.previous);
    if (job.target) out["target"] = *job.target;
    if (job.rhythm) out["rhythm"] = *job.rhythm;
    return out;
}

// An optional string of the reply: missing or null is absent; any other kind fails the read.
std::optional<std::string> optionalString(const Json& object, const char* key,
                                          const std::string& where) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return json::requireString(object, key, where);
}

}  // namespace

Json toJson(const CloudFrame& frame) {
    return Json(ordered(frame));
}
Json toJson(const CloudAsset& asset) {
    return Json(ordered(asset));
}
Json toJson(const CloudJob& job) {
    return Json(ordered(job));
}

std::string writeJson(const CloudJob& job) {
    return ordered(job).dump();
}

ZephraJob::Answer answerFromJson(const Json& value, const std::string& where) {
    json::requireObject(value, where);
    ZephraJob::Answer answer;
    answer.error = optionalString(value, "error", where);
    if (auto it = value.find("plan"); it != value.end() && !it->is_null()) {
        answer.plan = planFromJson(*it, where + ".plan");
    }
    answer.summary = optionalString(value, "summary", where);
    return answer;
}

std::string base64(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    if (const size_t rest = size - i; rest > 0) {
        uint32_t n = uint32_t{data[i]} << 16;
        if (rest == 2) n |= uint32_t{data[i + 1]} << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string base64(const Bytes& bytes) {
    return base64(bytes.data(), bytes.size());
}

std::optional<Bytes> unbase64(const std::string& text) {
    static const std::array<int8_t, 256> values = [] {
        std::array<int8_t, 256> table{};
        table.fill(-1);
        for (int k = 0; k < 64; ++k)
            table[static_cast<uint8_t>(kAlphabet[k])] = static_cast<int8_t>(k);
        return table;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int8_t v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after "="
            v[k] = values[static_cast<uint8_t>(c)];
            if (v[k] < 0) return std::nullopt;
        }
        const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) |
                           uint32_t(v[3]);
        // Canonical form: the bits dropped by the padding are zero.
        if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        out.push_back(static_cast<uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<uint8_t>(n));
    }
    return out;
}

}  // namespace lumo
