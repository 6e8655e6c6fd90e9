// The MLT XML form: producers, one playlist of entries with their filters, a tractor to play it.

#include <cmath>
#include <cstdio>
#include <numeric>

#include "editlist/editlist.h"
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

std::string producerId(const std::string& asset) {
    return "source" + asset;
}

}  // namespace

std::string mltText(const Edit& edit) {
    const int64_t W = edit.canvas.width;
    const int64_t H = edit.canvas.height;
    const int64_t divisor = std::gcd(W, H);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml += "<mlt LC_NUMERIC=\"C\" title=\"" + escape(edit.name) + "\" producer=\"main\">\n";
    xml += "  <profile description=\"" + std::to_string(W) + "x" + std::to_string(H) +
           " 30 fps\" width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) +
           "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\"" +
           " display_aspect_num=\"" + std::to_string(W / divisor) + "\" display_aspect_den=\"" +
           std::to_string(H / divisor) +
           "\" frame_rate_num=\"30\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";

    // One producer per source, without in/out: the entries say which frames play.
    for (const std::string& asset : edit.assets) {
        const EditShot* first = nullptr;
        for (const EditShot& s : edit.shots) {
            if (s.shot.asset == asset) {
                first = &s;
                break;
            }
        }
        check(writable(first->path), "素材的文件名无法写入 MLT 项目");
        xml += "  <producer id=\"" + producerId(asset) + "\">\n";
        xml += property("resource", first->path, 4);
        xml += property("lumo:url", fileUrl(first->path), 4);
        xml += property("lumo:reel", edit.reels.at(asset), 4);
        if (first->info.still) {
            // A photo plays as long as it is asked to.
            xml += property("length", std::to_string(edit.total + 1), 4);
        }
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
        xml += "    <entry producer=\"" + producerId(s.shot.asset) + "\" in=\"" +
               std::to_string(in) + "\" out=\"" + std::to_string(in + s.shot.frames - 1) +
               "\">\n";
        // The framing: the crop of the upright picture, which the profile then scales to cover
        // the canvas.
        const int right = static_cast<int>(s.info.width) - s.crop.left - s.crop.width;
        const int bottom = static_cast<int>(s.info.height) - s.crop.top - s.crop.height;
        xml += "      <filter id=\"crop" + std::to_string(i) + "\">\n";
        xml += property("mlt_service", "crop", 8);
        xml += property("left", std::to_string(s.crop.left), 8);
        xml += property("right", std::to_string(right), 8);
        xml += property("top", std::to_string(s.crop.top), 8);
        xml += property("bottom", std::to_string(bottom), 8);
        xml += "      </filter>\n";
        if (s.shot.gain != 1.0) {
            const double level = s.shot.gain > 0 ? 20 * std::log10(s.shot.gain) : -100.0;
            xml += "      <filter id=\"volume" + std::to_string(i) + "\">\n";
            xml += property("mlt_service", "volume", 8);
            xml += property("level", number(std::max(level, -100.0)), 8);
            xml += property("lumo:gain", number(s.shot.gain), 8);
            xml += "      </filter>\n";
        }
        if (s.caption) {
            const TitleLayout& box = *s.caption;
            const double top = static_cast<double>(H) - box.boxBottom - box.boxHeight;
            xml += "      <filter id=\"caption" + std::to_string(i) + "\">\n";
            xml += property("mlt_service", "text", 8);
            xml += property("argument", s.shot.caption, 8);
            xml += property("geometry", number(box.boxLeft) + "/" + number(top) + ":" +
                                            number(box.boxWidth) + "x" + number(box.boxHeight),
                            8);
            xml += property("family", kCaptionFont, 8);
            xml += property("size", std::to_string(std::lround(kCaptionSize * box.scale)), 8);
            xml += property("weight", "700", 8);
            xml += property("fgcolour", "#ffffffff", 8);
            xml += property("bgcolour", "#a3000000", 8);
            xml += property("pad", "0", 8);
            xml += property("halign", "centre", 8);
            xml += property("valign", "middle", 8);
            xml += "      </filter>\n";
        }
        xml += "    </entry>\n";
    }
    xml += "  </playlist>\n";
    xml += "  <tractor id=\"main\" in=\"0\" out=\"" + std::to_string(edit.total - 1) + "\">\n";
    xml += property("shotcut", "1", 4);
    xml += "    <track producer=\"shots\"/>\n";
    xml += "  </tractor>\n";
    xml += "</mlt>\n";
    return xml;
}

}  // namespace lumo
