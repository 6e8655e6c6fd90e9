// The CMX 3600 form: 30 fps non-drop timecodes, one event per shot.

#include <cmath>
#include <cstdio>

#include "editlist/editlist.h"

namespace lumo {
namespace {

constexpr int64_t kRecordStart = 30 * 60 * 60;  // 01:00:00:00

// HH:MM:SS:FF of frame `n` at 30 fps, non-drop.
std::string timecode(int64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(n / 108000), static_cast<long long>(n / 1800 % 60),
                  static_cast<long long>(n / 30 % 60), static_cast<long long>(n % 30));
    return text;
}

// One line of a comment: no line breaks inside it.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::string edlText(const Edit& edit) {
    std::string text = "TITLE: " + oneLine(edit.name) + "\n";
    text += "FCM: NON-DROP FRAME\n\n";
    for (size_t i = 0; i < edit.shots.size(); ++i) {
        const EditShot& s = edit.shots[i];
        // A photo shows from its first (and only) frame; a video from the shot's start.
        const int64_t in = s.info.still ? 0 : s.shot.start;
        const int64_t record = kRecordStart + s.at;
        const char* channels = s.info.audio ? "AA/V" : "V";
        char line[160];
        std::snprintf(line, sizeof line, "%03zu  %-8s %-5s C        %s %s %s %s\n", i + 1,
                      edit.reels.at(s.shot.asset).c_str(), channels, timecode(in).c_str(),
                      timecode(in + s.shot.frames).c_str(), timecode(record).c_str(),
                      timecode(record + s.shot.frames).c_str());
        text += line;
        text += "* FROM CLIP NAME: " + oneLine(s.name) + "\n";
        // Where the file lies: read by the editors that link media from an EDL's comments.
        text += "* FROM FILE: " + oneLine(s.path) + "\n";
        text += "* SOURCE FILE: " + oneLine(s.path) + "\n";
        if (s.shot.gain != 1.0 && s.info.audio) {
            const double level = s.shot.gain > 0 ? 20 * std::log10(s.shot.gain) : -100.0;
            std::snprintf(line, sizeof line, "* AUDIO LEVEL AT %s IS %.2f DB  (REEL %s A1)\n",
                          timecode(record).c_str(), std::max(level, -100.0),
                          edit.reels.at(s.shot.asset).c_str());
            text += line;
        }
        std::snprintf(line, sizeof line, "* LUMO CROP: LEFT %d TOP %d WIDTH %d HEIGHT %d\n",
                      s.crop.left, s.crop.top, s.crop.width, s.crop.height);
        text += line;
        if (!s.shot.caption.empty()) {
            text += "* LOC: " + timecode(record) + " YELLOW  " + oneLine(s.shot.caption) + "\n";
        }
        text += "\n";
    }
    return text;
}

}  // namespace lumo
