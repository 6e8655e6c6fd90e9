// The CMX 3600 form: 30 fps non-drop timecodes, one event per shot, the music on channels 3/4.

#include <cmath>
#include <cstdio>

#include "editlist/editlist.h"

namespace lumo {
namespace {

constexpr int64_t kRecordStart = kFramesPerSecond * 60 * 60;  // 01:00:00:00

// HH:MM:SS:FF of frame `n` at 30 fps, non-drop.
std::string timecode(int64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(n / (kFramesPerSecond * 3600)),
                  static_cast<long long>(n / (kFramesPerSecond * 60) % 60),
                  static_cast<long long>(n / kFramesPerSecond % 60),
                  static_cast<long long>(n % kFramesPerSecond));
    return text;
}

// One line of a comment: no line breaks or control characters inside it.
std::string oneLine(const std::string& text) {
    return plainName(text);
}

// Where a source's own timecode starts, on the 30 fps clock of the list: its hours, minutes and
// seconds as they stand, its frames at the timecode's rate taken to the nearest 30th of a second
// (`rounded` says when that moved it).
int64_t originAt30(const EditShot& s, bool& rounded) {
    rounded = false;
    if (s.timecode.empty()) return 0;
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    char separator = 0;
    std::sscanf(s.timecode.c_str(), "%2d:%2d:%2d%c%3d", &hours, &minutes, &seconds, &separator,
                &frames);
    const double rate = static_cast<double>(std::llround(s.info.fps));
    const double exact = frames * static_cast<double>(kFramesPerSecond) / rate;
    rounded = std::abs(exact - std::round(exact)) > 1e-9;
    return ((int64_t{hours} * 60 + minutes) * 60 + seconds) * kFramesPerSecond +
           std::llround(exact);
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

std::string edlText(const Edit& edit) {
    std::string text = "TITLE: " + oneLine(edit.name) + "\n";
    text += "FCM: NON-DROP FRAME\n\n";
    char line[200];
    for (size_t i = 0; i < edit.shots.size(); ++i) {
        const EditShot& s = edit.shots[i];
        // A photo shows from its first (and only) frame; a video from the shot's start, counted
        // from its own start timecode.
        bool rounded = false;
        const int64_t origin = s.info.still ? 0 : originAt30(s, rounded);
        const int64_t in = origin + (s.info.still ? 0 : s.shot.start);
        const int64_t record = kRecordStart + s.at;
        const char* channels = s.info.audio ? "AA/V" : "V";
        std::snprintf(line, sizeof line, "%03zu  %-8s %-5s C        %s %s %s %s\n", i + 1,
                      edit.reels.at(s.shot.asset).c_str(), channels, timecode(in).c_str(),
                      timecode(in + s.shot.frames).c_str(), timecode(record).c_str(),
                      timecode(record + s.shot.frames).c_str());
        text += line;
        text += "* FROM CLIP NAME: " + oneLine(s.name) + "\n";
        // Where the file lies: read by the editors that link media from an EDL's comments.
        text += "* FROM FILE: " + oneLine(s.path) + "\n";
        text += "* SOURCE FILE: " + oneLine(s.path) + "\n";
        if (!s.timecode.empty()) {
            text += "* SOURCE TIMECODE: " + oneLine(s.timecode) + "\n";
            if (rounded) {
                std::snprintf(line, sizeof line,
                              "* LUMO ROUNDING: SOURCE TIMECODE %s AT %lld FPS TAKEN AS %s, THE "
                              "NEAREST 30 FPS FRAME\n",
                              oneLine(s.timecode).c_str(),
                              static_cast<long long>(std::llround(s.info.fps)),
                              timecode(origin).c_str());
                text += line;
            }
        }
        if (s.level != 1.0 && s.info.audio) {
            const double level = s.level > 0 ? 20 * std::log10(s.level) : -100.0;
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
    if (edit.music) {
        // The music on audio channels 3 and 4, from the movie's start, from the plan's point of
        // it (to the nearest frame).
        const EditMusic& m = *edit.music;
        const double exact = m.start * kFramesPerSecond;
        const int64_t in = std::llround(exact);
        std::snprintf(line, sizeof line, "%03zu  %-8s %-5s C        %s %s %s %s\n",
                      edit.shots.size() + 1, m.reel.c_str(), "NONE", timecode(in).c_str(),
                      timecode(in + m.frames).c_str(), timecode(kRecordStart).c_str(),
                      timecode(kRecordStart + m.frames).c_str());
        text += line;
        text += "AUD  3    4\n";
        text += "* FROM CLIP NAME: " + oneLine(m.name) + "\n";
        text += "* FROM FILE: " + oneLine(m.path) + "\n";
        text += "* SOURCE FILE: " + oneLine(m.path) + "\n";
        if (std::abs(exact - static_cast<double>(in)) > 1e-6) {
            text += "* LUMO ROUNDING: MUSIC START " + number(m.start) +
                    " S TAKEN AS " + timecode(in) + ", THE NEAREST 30 FPS FRAME\n";
        }
        text += std::string("* LUMO MIX: ") + mixName(m.mix) + ", CLIPS AT " +
                number(m.level * 100) + " %\n";
        text += "\n";
    }
    return text;
}

}  // namespace lumo
