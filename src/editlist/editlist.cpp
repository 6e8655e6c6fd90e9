#include "editlist/editlist.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "media/demux.h"
#include "media/file.h"
#include "music/track.h"
#include "records/errors.h"
#include "records/json.h"
#include "render/motion.h"
#include "render/render.h"
#include "render/sound.h"
#include "render/title.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

std::string absolute(const std::string& path) {
    std::error_code error;
    fs::path full = fs::absolute(fs::path(path), error);
    if (error) full = fs::path(path);
    return full.lexically_normal().string();
}

// Reel names CMX 3600 readers take for something else than a tape: black and auxiliary sources.
bool reserved(const std::string& reel) {
    static const std::set<std::string> names = {"BL", "BLK", "BLACK", "AX", "AUX"};
    return names.count(reel) > 0;
}

// A reel name from a file name: its ASCII letters and digits before the extension, upper case,
// at most 8; never a reserved name; made unique with a number in its last places.
std::string reelName(const std::string& fileName, const std::set<std::string>& taken) {
    std::string base;
    for (char c : fs::path(fileName).stem().string()) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalnum(u) && base.size() < 8) {
            base += static_cast<char>(std::toupper(u));
        }
    }
    if (base.empty()) base = "REEL";
    if (!taken.count(base) && !reserved(base)) return base;
    for (int n = 2;; ++n) {
        const std::string number = std::to_string(n);
        std::string name = base.substr(0, 8 - std::min<size_t>(number.size(), 8)) + number;
        if (!taken.count(name) && !reserved(name)) return name;
    }
}

// The start timecode a video file states, "" for none (or a file that no longer opens as it did).
std::string timecodeOf(const std::string& path) {
    try {
        media::Demuxer demuxer(path);
        return demuxer.timecode();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::optional<EditListFormat> editListFormat(std::string_view name) {
    if (name == "otio") return EditListFormat::otio;
    if (name == "mlt") return EditListFormat::mlt;
    if (name == "edl") return EditListFormat::edl;
    if (name == "kdenlive") return EditListFormat::kdenlive;
    return std::nullopt;
}

std::string plainName(const std::string& text) {
    const std::string valid = validUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++i;
        } else if (c == 0xC2 && i + 1 < valid.size() &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out += ' ';  // U+0080 … U+009F, NEL among them
            i += 2;
        } else if (c == 0xE2 && i + 2 < valid.size() &&
                   static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(valid[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(valid[i + 2]) == 0xA9)) {
            out += ' ';  // U+2028 LINE SEPARATOR, U+2029 PARAGRAPH SEPARATOR
            i += 3;
        } else {
            out += valid[i];
            ++i;
        }
    }
    return out;
}

std::optional<int64_t> timecodeFrames(const std::string& text, double fps) {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    char separator = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c%3d%n", &hours, &minutes, &seconds, &separator,
                    &frames, &used) != 5 ||
        used != static_cast<int>(text.size())) {
        return std::nullopt;
    }
    if (!std::isfinite(fps) || fps <= 0) return std::nullopt;
    const int64_t rate = std::llround(fps);
    const bool drop = separator == ';' || separator == ',';
    if (separator != ':' && separator != '.' && !drop) return std::nullopt;
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || frames < 0 ||
        frames >= rate) {
        return std::nullopt;
    }
    const int64_t totalMinutes = int64_t{hours} * 60 + minutes;
    int64_t count = (totalMinutes * 60 + seconds) * rate + frames;
    if (drop && (rate == 30 || rate == 60)) {
        // Drop-frame numbering skips the first 2 (4) numbers of every minute but each tenth.
        const int64_t dropped = rate / 15;
        count -= dropped * (totalMinutes - totalMinutes / 10);
    }
    return count;
}

const char* editListExtension(EditListFormat format) {
    switch (format) {
        case EditListFormat::otio:
            return ".otio";
        case EditListFormat::mlt:
            return ".mlt";
        case EditListFormat::edl:
            return ".edl";
        case EditListFormat::kdenlive:
            return ".kdenlive";
    }
    return "";
}

std::string fileUrl(const std::string& path) {
    static const char* digits = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : absolute(path)) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x80 && std::isalnum(u)) || c == '-' || c == '.' || c == '_' || c == '~' ||
            c == '/') {
            url += c;
        } else {
            url += '%';
            url += digits[u >> 4];
            url += digits[u & 0x0F];
        }
    }
    return url;
}

Edit describeEdit(const Plan& plan, const Sources& sources, const std::string& name,
                  std::stop_token stop, const std::string& music) {
    Edit edit;
    edit.name = name;
    edit.ratio = plan.ratio;
    edit.total = checkPlanLimits(plan);
    edit.canvas = canvasOf(plan.ratio);
    // Every shot checked before any source is decoded, in render's order.
    for (const Shot& shot : plan.shots) {
        const Source& source = sources.of(shot);
        about(source.path(), [&] {
            checkShotValues(shot);
            sources.check(shot);
        });
    }
    // The music: opened as the render opens it, playing from the movie's start while it lasts.
    if (plan.music && !music.empty()) {
        const music::Track track = about(music, [&] { return music::Track(music); });
        EditMusic bed;
        bed.path = absolute(music);
        bed.name = fs::path(bed.path).filename().string();
        bed.start = plan.music->start;
        bed.mix = plan.music->mix;
        bed.level = clipLevel(bed.mix);
        bed.seconds = track.seconds();
        bed.frames = std::clamp<int64_t>(
            static_cast<int64_t>(std::floor((bed.seconds - bed.start) * kFramesPerSecond + 1e-6)), 0,
            edit.total);
        edit.music = std::move(bed);
    }
    std::set<std::string> taken;
    std::map<std::string, std::string> timecodes;
    int64_t at = 0;
    for (const Shot& shot : plan.shots) {
        checkStop(stop);
        const Source& source = sources.of(shot);
        EditShot out;
        out.shot = shot;
        out.path = absolute(source.path());
        out.name = fs::path(out.path).filename().string();
        out.info = source.info();
        out.at = at;
        about(source.path(), [&] { out.trim = source.matte(shot, edit.canvas, stop); });
        const double width = static_cast<double>(out.info.width);
        const double height = static_cast<double>(out.info.height);
        out.window = frameWindow(width, height, out.trim, edit.canvas, shot.focusX, shot.focusY);
        out.crop = cropOf(out.window, static_cast<int>(out.info.width),
                          static_cast<int>(out.info.height), out.trim);
        if (out.info.still && shot.motion == kZoomMotion) {
            out.zoomEnd = zoomedWindow(out.window, shot.focusX * width, shot.focusY * height,
                                       kMostZoom);
        }
        if (!shot.caption.empty()) out.caption = layoutTitle(shot.caption, edit.canvas);
        if (!out.info.still) {
            auto known = timecodes.find(shot.asset);
            if (known == timecodes.end()) {
                known = timecodes.emplace(shot.asset, timecodeOf(source.path())).first;
            }
            if (const auto frame = timecodeFrames(known->second, out.info.fps)) {
                out.timecode = known->second;
                out.origin = *frame;
            }
        }
        out.level = shot.gain * (edit.music && edit.music->frames > 0 ? edit.music->level : 1.0);
        if (!edit.reels.count(shot.asset)) {
            std::string reel = reelName(out.name, taken);
            taken.insert(reel);
            edit.reels[shot.asset] = reel;
            edit.assets.push_back(shot.asset);
        }
        at += shot.frames;
        edit.shots.push_back(std::move(out));
    }
    if (edit.music) {
        edit.music->reel = reelName(edit.music->name, taken);
        if (edit.music->frames == 0) edit.music.reset();  // the music ends before the movie starts
    }
    return edit;
}

Window shotWindowAt(const EditShot& shot, int64_t j) {
    if (!shot.zoomEnd) return shot.window;
    const Window& start = shot.window;
    const Window& end = *shot.zoomEnd;
    const double zoom = zoomAt(j, shot.shot.frames);
    // The end window is the start made kMostZoom smaller about a fixed point; every frame's is
    // the start made `zoom` smaller about that same point.
    const double t = (1 - 1 / zoom) / (1 - 1 / kMostZoom);
    Window window;
    window.left = start.left + (end.left - start.left) * t;
    window.top = start.top + (end.top - start.top) * t;
    window.width = start.width / zoom;
    window.height = start.height / zoom;
    return window;
}

std::string editListText(const Edit& edit, EditListFormat format) {
    switch (format) {
        case EditListFormat::otio:
            return otioText(edit);
        case EditListFormat::mlt:
            return mltText(edit);
        case EditListFormat::edl:
            return edlText(edit);
        case EditListFormat::kdenlive:
            return kdenliveText(edit);
    }
    return {};
}

void writeEditList(const Plan& plan, const Sources& sources, EditListFormat format,
                   const std::string& destination, const std::string& name, std::stop_token stop,
                   const std::string& music) {
    media::checkNewFile(destination);
    const std::string text =
        editListText(describeEdit(plan, sources, name, stop, music), format);
    checkStop(stop);
    media::writeNewFile(destination, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace lumo
