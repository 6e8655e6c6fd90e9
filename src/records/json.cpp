#include "records/json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "records/limits.h"
#include "records/sentences.h"

namespace lumo {
namespace json {

void fail(const std::string& where, const std::string& detail) {
    throw Failure(sentences::kBadData + where + detail + "。");
}

const Json& requireObject(const Json& value, const std::string& where) {
    if (!value.is_object()) fail(where, sentences::kShouldBeObject);
    return value;
}

static const Json& member(const Json& object, const char* key, const std::string& where) {
    requireObject(object, where);
    auto it = object.find(key);
    if (it == object.end()) fail(where, sentences::kMissing + ("\"" + std::string(key) + "\""));
    if (it->is_null()) fail(where + "." + key, sentences::kMustNotBeNull);
    return *it;
}

int64_t asInt(const Json& value, const std::string& where) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            fail(where, sentences::kBeyondInt64);
        }
        return value.get<int64_t>();
    }
    fail(where, sentences::kShouldBeInteger);
}

int64_t requireInt(const Json& object, const char* key, const std::string& where) {
    return asInt(member(object, key, where), where + "." + key);
}

double requireNumber(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_number()) fail(where + "." + key, sentences::kShouldBeNumber);
    return value.get<double>();
}

bool requireBool(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_boolean()) fail(where + "." + key, sentences::kShouldBeBool);
    return value.get<bool>();
}

std::string requireString(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_string()) fail(where + "." + key, sentences::kShouldBeString);
    return value.get<std::string>();
}

const Json& requireArray(const Json& object, const char* key, const std::string& where) {
    const Json& value = member(object, key, where);
    if (!value.is_array()) fail(where + "." + key, sentences::kShouldBeArray);
    return value;
}

}  // namespace json

OrderedJson orderedJson(const Info& info) {
    OrderedJson out;
    out["width"] = info.width;
    out["height"] = info.height;
    out["seconds"] = info.seconds;
    out["fps"] = info.fps;
    out["audio"] = info.audio;
    out["still"] = info.still;
    return out;
}

OrderedJson orderedJson(const Shot& shot) {
    OrderedJson out;
    out["asset"] = shot.asset;
    out["start"] = shot.start;
    out["frames"] = shot.frames;
    out["focusX"] = shot.focusX;
    out["focusY"] = shot.focusY;
    out["gain"] = shot.gain;
    out["caption"] = shot.caption;
    // Written only for a shot that moves, so that every other plan reads as it always did.
    if (!shot.motion.empty()) out["motion"] = shot.motion;
    return out;
}

OrderedJson orderedJson(const Plan& plan) {
    OrderedJson out;
    out["ratio"] = plan.ratio;
    OrderedJson shots = OrderedJson::array();
    for (const Shot& shot : plan.shots) shots.push_back(orderedJson(shot));
    out["shots"] = std::move(shots);
    if (plan.music) {
        // To the millisecond: finer would only show the analysis's float arithmetic.
        out["music"] = OrderedJson{{"start", std::round(plan.music->start * 1000) / 1000},
                                   {"mix", mixName(plan.music->mix)}};
    }
    return out;
}

Json toJson(const Info& info) {
    return Json(orderedJson(info));
}

Json toJson(const Observation& o) {
    Json out{{"at", o.at},           {"label", o.label},   {"confidence", o.confidence},
             {"focusX", o.focusX},   {"focusY", o.focusY}, {"luma", o.luma},
             {"detail", o.detail},   {"signature", o.signature}, {"rms", o.rms}};
    if (o.quality) {
        out["dark"] = o.quality->dark;
        out["blown"] = o.quality->blown;
        out["sharpness"] = o.quality->sharpness;
        out["shake"] = o.quality->shake;
    }
    return out;
}

Json toJson(const Shot& shot) {
    return Json(orderedJson(shot));
}

Json toJson(const Plan& plan) {
    return Json(orderedJson(plan));
}

Info infoFromJson(const Json& value, const std::string& where) {
    json::requireObject(value, where);
    return Info{json::requireInt(value, "width", where),   json::requireInt(value, "height", where),
                json::requireNumber(value, "seconds", where), json::requireNumber(value, "fps", where),
                json::requireBool(value, "audio", where),  json::requireBool(value, "still", where)};
}

Observation observationFromJson(const Json& value, const std::string& where) {
    json::requireObject(value, where);
    Observation o;
    o.at = json::requireNumber(value, "at", where);
    o.label = json::requireString(value, "label", where);
    o.confidence = static_cast<float>(json::requireNumber(value, "confidence", where));
    o.focusX = json::requireNumber(value, "focusX", where);
    o.focusY = json::requireNumber(value, "focusY", where);
    o.luma = json::requireNumber(value, "luma", where);
    o.detail = json::requireNumber(value, "detail", where);
    const Json& signature = json::requireArray(value, "signature", where);
    o.signature.reserve(signature.size());
    for (size_t k = 0; k < signature.size(); ++k) {
        o.signature.push_back(json::asInt(signature[k], where + ".signature[" + std::to_string(k) + "]"));
    }
    o.rms = json::requireNumber(value, "rms", where);
    // The picture's quality: all four keys or none (an observation written before they existed).
    static const char* const kQualityKeys[] = {"dark", "blown", "sharpness", "shake"};
    bool any = false;
    for (const char* key : kQualityKeys) any = any || value.contains(key);
    if (any) {
        o.quality = PictureQuality{json::requireNumber(value, "dark", where),
                                   json::requireNumber(value, "blown", where),
                                   json::requireNumber(value, "sharpness", where),
                                   json::requireNumber(value, "shake", where)};
    }
    return o;
}

Shot shotFromJson(const Json& value, const std::string& where) {
    json::requireObject(value, where);
    Shot shot{json::requireString(value, "asset", where),  json::requireInt(value, "start", where),
              json::requireInt(value, "frames", where),    json::requireNumber(value, "focusX", where),
              json::requireNumber(value, "focusY", where), json::requireNumber(value, "gain", where),
              json::requireString(value, "caption", where), ""};
    // Optional: a plan written before shots could move has no "motion".
    if (value.contains("motion")) {
        shot.motion = json::requireString(value, "motion", where);
        if (!shot.motion.empty() && shot.motion != kZoomMotion) {
            json::fail(where + ".motion", sentences::kShouldBe + ("\"" + std::string(kZoomMotion) +
                                                                  "\"" + sentences::kOrEmpty));
        }
    }
    return shot;
}

Plan planFromJson(const Json& value, const std::string& where) {
    json::requireObject(value, where);
    Plan plan;
    plan.ratio = json::requireString(value, "ratio", where);
    const Json& shots = json::requireArray(value, "shots", where);
    plan.shots.reserve(shots.size());
    for (size_t i = 0; i < shots.size(); ++i) {
        plan.shots.push_back(shotFromJson(shots[i], where + ".shots[" + std::to_string(i) + "]"));
    }
    if (value.contains("music")) {
        const std::string at = where + ".music";
        const Json& music = json::requireObject(value["music"], at);
        PlanMusic cue;
        cue.start = json::requireNumber(music, "start", at);
        if (!std::isfinite(cue.start) || cue.start < 0 || cue.start > limits::kLongestMusicSeconds) {
            json::fail(at + ".start", sentences::kOutsideMusic);
        }
        const std::string mix = json::requireString(music, "mix", at);
        const std::optional<Mix> known = mixNamed(mix);
        if (!known || mix != mixName(*known)) json::fail(at + ".mix", sentences::kNotAMix);
        cue.mix = *known;
        plan.music = cue;
    }
    return plan;
}

std::string validUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        }
        bool whole = length > 0 && i + length <= size;
        for (size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = data[i + k];
            whole = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        }
        if (whole) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

Json parseJson(const std::string& text, const std::string& what) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) throw Failure(what + sentences::kNotJson);
    return value;
}

std::string readTextFile(const std::string& path) {
    // A plain file of bounded size only: a FIFO or a device is refused at once (opened without
    // blocking, checked before anything is read), never waited on or read without end.
    constexpr off_t kMostBytes = off_t{64} << 20;
    auto refuse = [&](int code) -> std::string {
        throw Failure(sentences::kCannotReadFile + path + "：" + std::strerror(code));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return refuse(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(errno);
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (!S_ISREG(st.st_mode)) return refuse(EINVAL);
    if (st.st_size > kMostBytes) return refuse(EFBIG);
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(errno);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    return text;
}

}  // namespace lumo
