// The MLT XML form: producers, one playlist of entries with their filters, a tractor to play it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "editlist/editlist.h"
#include "editlist/sentences.h"
#include "editlist/xml.h"
#include "records/errors.h"

namespace lumo {
namespace {

constexpr const char* kCaptionFont = "Noto Sans CJK SC";
// MLT's text filter draws a size of 72 as wide as our 54-pixel caption line (measured with melt
// 7.12: it takes the size as points, 4/3 of a pixel).
constexpr double kCaptionSize = 72;

// What XML 1.0 can carry: well-formed UTF-8 without control characters other than tab and line
// breaks. A file name beyond that cannot be written into the project.
bool writable(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            if (c == 0x7F) return false;
            ++i;
            continue;
        }
        const int extra = c >= 0xF0 ? (c <= 0xF4 ? 3 : -1) : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return false;
        uint32_t point = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        if (point >= 0x80 && point <= 0x9F) return false;
        if (point == 0xFFFE || point == 0xFFFF) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string property(const std::string& name, const std::string& value, int indent) {
    return std::string(static_cast<size_t>(indent), ' ') + "<property name=\"" + escape(name) +
           "\">" + escape(value) + "</property>\n";
}

// The shot's level as Shotcut's "Gain / Volume" states it: decibels (silence as −100).
double decibels(double level) {
    return level > 0 ? std::max(20 * std::log10(level), -100.0) : -100.0;
}

}  // namespace

// The parts the MLT project and the Kdenlive document share.
namespace mlt {

bool writablePath(const std::string& path) {
    return writable(path);
}
std::string xmlEscape(const std::string& text) {
    return escape(text);
}
std::string xmlNumber(double value) {
    return number(value);
}
std::string xmlProperty(const std::string& name, const std::string& value, int indent) {
    return property(name, value, indent);
}
double gainDecibels(double level) {
    return decibels(level);
}
const char* captionFont() {
    return kCaptionFont;
}
double captionSize() {
    return kCaptionSize;
}
std::string zoomRects(const EditShot& s, Size canvas) {
    constexpr int64_t kStep = 5;
    const double W = canvas.width;
    const double H = canvas.height;
    std::string rects;
    const int64_t last = std::max<int64_t>(s.shot.frames - 1, 0);
    for (int64_t j = 0;; j = std::min(j + kStep, last)) {
        const Window w = shotWindowAt(s, j);
        const double sx = W / w.width;
        const double sy = H / w.height;
        char text[160];
        std::snprintf(text, sizeof text, "%s%lld=%.3f %.3f %.3f %.3f 1", rects.empty() ? "" : ";",
                      static_cast<long long>(j), (s.crop.left - w.left) * sx,
                      (s.crop.top - w.top) * sy, s.crop.width * sx, s.crop.height * sy);
        rects += text;
        if (j == last) break;
    }
    return rects;
}

}  // namespace mlt

namespace {

// The shot's filters, as Shotcut's own: the crop, the gain, the caption.
std::string filtersOf(const EditShot& s, size_t i, int64_t H, Size canvas) {
    std::string xml;
        // The framing: Shotcut's "Crop: Source" of the upright picture (in source pixels), which
        // the profile then scales to cover the canvas.
        const int right = static_cast<int>(s.info.width) - s.crop.left - s.crop.width;
        const int bottom = static_cast<int>(s.info.height) - s.crop.top - s.crop.height;
        xml += "    <filter id=\"crop" + std::to_string(i) + "\">\n";
        xml += property("mlt_service", "crop", 6);
        xml += property("shotcut:filter", "crop", 6);
        xml += property("center", "0", 6);
        xml += property("center_bias", "0", 6);
        xml += property("left", std::to_string(s.crop.left), 6);
        xml += property("right", std::to_string(right), 6);
        xml += property("top", std::to_string(s.crop.top), 6);
        xml += property("bottom", std::to_string(bottom), 6);
        xml += "    </filter>\n";
        if (s.zoomEnd) {
            // The photo's zoom: Shotcut's "Size, Position & Rotate" with keyframes.
            xml += "    <filter id=\"zoom" + std::to_string(i) + "\">\n";
            xml += property("mlt_service", "affine", 6);
            xml += property("shotcut:filter", "affineSizePosition", 6);
            xml += property("background", "color:#00000000", 6);
            xml += property("transition.fill", "1", 6);
            xml += property("transition.distort", "0", 6);
            xml += property("transition.rect", mlt::zoomRects(s, canvas), 6);
            xml += property("transition.valign", "top", 6);
            xml += property("transition.halign", "left", 6);
            xml += property("transition.threads", "0", 6);
            xml += property("shotcut:animIn", "00:00:00.000", 6);
            xml += property("shotcut:animOut", "00:00:00.000", 6);
            xml += property("lumo:motion", s.shot.motion, 6);
            xml += "    </filter>\n";
        }
        if (s.level != 1.0) {
            // Shotcut's "Gain / Volume": the shot's gain, under music at the mix's level.
            xml += "    <filter id=\"volume" + std::to_string(i) + "\">\n";
            xml += property("mlt_service", "volume", 6);
            xml += property("shotcut:filter", "volume", 6);
            xml += property("level", number(decibels(s.level)), 6);
            xml += property("lumo:gain", number(s.shot.gain), 6);
            xml += "    </filter>\n";
        }
        if (s.caption) {
            // Shotcut's "Text: Simple" (its dynamictext filter), a box where render draws it.
            const TitleLayout& box = *s.caption;
            const double top = static_cast<double>(H) - box.boxBottom - box.boxHeight;
            xml += "    <filter id=\"caption" + std::to_string(i) + "\">\n";
            xml += property("mlt_service", "dynamictext", 6);
            xml += property("shotcut:filter", "dynamicText", 6);
            xml += property("argument", s.shot.caption, 6);
            xml += property("geometry", number(box.boxLeft) + "/" + number(top) + ":" +
                                            number(box.boxWidth) + "x" + number(box.boxHeight),
                            6);
            xml += property("family", kCaptionFont, 6);
            xml += property("size", std::to_string(std::lround(kCaptionSize * box.scale)), 6);
            xml += property("weight", "700", 6);
            xml += property("style", "normal", 6);
            xml += property("fgcolour", "#ffffffff", 6);
            xml += property("bgcolour", "#a3000000", 6);
            xml += property("olcolour", "#00000000", 6);
            xml += property("outline", "0", 6);
            xml += property("pad", "0", 6);
            xml += property("halign", "center", 6);
            xml += property("valign", "middle", 6);
            xml += property("shotcut:usePointSize", "0", 6);
            xml += "    </filter>\n";
        }
    return xml;
}

std::string shotId(size_t index) {
    return "shot" + std::to_string(index);
}

}  // namespace

std::string mltText(const Edit& edit) {
    const int64_t W = edit.canvas.width;
    const int64_t H = edit.canvas.height;
    const int64_t divisor = std::gcd(W, H);
    const std::string last = std::to_string(edit.total - 1);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml += "<mlt LC_NUMERIC=\"C\" title=\"" + escape(plainName(edit.name)) +
           "\" producer=\"main\">\n";
    xml += "  <profile description=\"" + std::to_string(W) + "x" + std::to_string(H) +
           " " + std::to_string(kFramesPerSecond) + " fps\" width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) +
           "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\"" +
           " display_aspect_num=\"" + std::to_string(W / divisor) + "\" display_aspect_den=\"" +
           std::to_string(H / divisor) +
           "\" frame_rate_num=\"" + std::to_string(kFramesPerSecond) +
           "\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";

    // The background Shotcut's own projects have as track 0: black for the whole movie (without
    // it Shotcut stretches the first clip over a timeline longer than its sources).
    xml += "  <producer id=\"black\">\n";
    xml += property("length", std::to_string(edit.total), 4);
    xml += property("eof", "pause", 4);
    xml += property("resource", "0", 4);
    xml += property("aspect_ratio", "1", 4);
    xml += property("mlt_service", "color", 4);
    xml += property("mlt_image_format", "rgba", 4);
    xml += property("set.test_audio", "0", 4);
    xml += "  </producer>\n";
    xml += "  <playlist id=\"background\">\n";
    xml += "    <entry producer=\"black\" in=\"0\" out=\"" + last + "\"/>\n";
    xml += "  </playlist>\n";

    // One producer per shot, without in/out (its entry says which frames play), holding the
    // shot's filters: Shotcut lists a clip's filters from its producer.
    for (const std::string& asset : edit.assets) {
        for (const EditShot& s : edit.shots) {
            if (s.shot.asset == asset) {
                check(writable(s.path), sentences::kNameNotWritableInMlt);
                break;
            }
        }
    }
    for (size_t i = 0; i < edit.shots.size(); ++i) {
        const EditShot& s = edit.shots[i];
        xml += "  <producer id=\"" + shotId(i) + "\">\n";
        xml += property("resource", s.path, 4);
        xml += property("shotcut:caption", plainName(s.name), 4);
        xml += property("lumo:url", fileUrl(s.path), 4);
        xml += property("lumo:reel", edit.reels.at(s.shot.asset), 4);
        xml += property("lumo:asset", s.shot.asset, 4);
        if (!s.timecode.empty()) xml += property("lumo:timecode", plainName(s.timecode), 4);
        if (s.info.still) {
            // A photo plays as long as it is asked to.
            xml += property("length", std::to_string(edit.total + 1), 4);
        }
        xml += filtersOf(s, i, H, edit.canvas);
        xml += "  </producer>\n";
    }
    if (edit.music) {
        check(writable(edit.music->path), sentences::kNameNotWritableInMlt);
        xml += "  <producer id=\"music\">\n";
        xml += property("resource", edit.music->path, 4);
        xml += property("shotcut:caption", plainName(edit.music->name), 4);
        xml += property("lumo:url", fileUrl(edit.music->path), 4);
        xml += property("lumo:start", number(edit.music->start), 4);
        xml += property("lumo:mix", mixName(edit.music->mix), 4);
        xml += "  </producer>\n";
    }
    xml += "  <playlist id=\"shots\">\n";
    // Shotcut's annotations (its "MLT XML Annotations" notes): an audio and video track named V1,
    // in a timeline it may edit.
    xml += property("shotcut:video", "1", 4);
    xml += property("shotcut:name", "V1", 4);
    for (size_t i = 0; i < edit.shots.size(); ++i) {
        const EditShot& s = edit.shots[i];
        const int64_t in = s.info.still ? 0 : s.shot.start;
        xml += "    <entry producer=\"" + shotId(i) + "\" in=\"" + std::to_string(in) +
               "\" out=\"" + std::to_string(in + s.shot.frames - 1) + "\"/>\n";
    }
    xml += "  </playlist>\n";
    if (edit.music) {
        // The music on audio track A1 from the movie's start, from the plan's point of it (to
        // the nearest frame).
        const int64_t in = std::llround(edit.music->start * kFramesPerSecond);
        xml += "  <playlist id=\"musictrack\">\n";
        xml += property("shotcut:audio", "1", 4);
        xml += property("shotcut:name", "A1", 4);
        xml += "    <entry producer=\"music\" in=\"" + std::to_string(in) + "\" out=\"" +
               std::to_string(in + edit.music->frames - 1) + "\"/>\n";
        xml += "  </playlist>\n";
    }
    xml += "  <tractor id=\"main\" in=\"0\" out=\"" + last + "\">\n";
    xml += property("shotcut", "1", 4);
    xml += property("shotcut:projectAudioChannels", "2", 4);
    xml += "    <track producer=\"background\"/>\n";
    xml += "    <track producer=\"shots\"/>\n";
    if (edit.music) xml += "    <track producer=\"musictrack\" hide=\"video\"/>\n";
    // Shotcut's own transitions: every track's sound summed over the background, the bottom
    // video track shown as it is.
    const int tracks = edit.music ? 2 : 1;
    for (int track = 1; track <= tracks; ++track) {
        xml += "    <transition id=\"mix" + std::to_string(track) + "\">\n";
        xml += property("a_track", "0", 6);
        xml += property("b_track", std::to_string(track), 6);
        xml += property("mlt_service", "mix", 6);
        xml += property("always_active", "1", 6);
        xml += property("sum", "1", 6);
        xml += "    </transition>\n";
    }
    xml += "    <transition id=\"blend1\">\n";
    xml += property("a_track", "0", 6);
    xml += property("b_track", "1", 6);
    xml += property("version", "0.1", 6);
    xml += property("mlt_service", "frei0r.cairoblend", 6);
    xml += property("threads", "0", 6);
    xml += property("disable", "1", 6);
    xml += "    </transition>\n";
    xml += "  </tractor>\n";
    xml += "</mlt>\n";
    return xml;
}

}  // namespace lumo
