#pragma once
// The plain value records every layer passes around, and the 30 fps frame clock.
//
// All records are values: copying one copies its contents; nothing refers back to an owner.
// Thread-safety: plain values; a const record may be read from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.h"

namespace lumo {

// The frame clock: every frame count of the system is at exactly 30 frames per second.
inline constexpr int64_t kFramesPerSecond = 30;

// Output picture size in pixels.
struct Size {
    int64_t width = 0;
    int64_t height = 0;
};

// A rational media time, value / timescale seconds.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 1;

    double seconds() const { return static_cast<double>(value) / static_cast<double>(timescale); }
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

// The media time of frame n on the 30 fps clock: exactly n/30 s.
inline MediaTime frameTime(int64_t n) {
    return MediaTime{n, static_cast<int32_t>(kFramesPerSecond)};
}

// The media time of a number of seconds at timescale 60000 (nearest multiple of 1/60000 s).
MediaTime time(double seconds);

// Facts probed from one opened source.
struct Info {
    int64_t width = 0;
    int64_t height = 0;
    double seconds = 0;
    double fps = 0;
    bool audio = false;
    bool still = false;

    friend bool operator==(const Info&, const Info&) = default;
};

// How usable one sampled picture is, beside what it shows: its exposure, its sharpness and how much
// the camera moved at that moment. Judged against the source's own moments (reel/quality.h).
struct PictureQuality {
    double dark = 0;       // share of the picture's pixels that are near black (grey ≤ 20)
    double blown = 0;      // share that are blown out (grey ≥ 250)
    double sharpness = 0;  // variance of the grey picture's Laplacian
    double shake = 0;      // global motion to a nearby frame, fraction of the width per 1/30 s

    friend bool operator==(const PictureQuality&, const PictureQuality&) = default;
};

// The analysis of one sampled moment of a source.
struct Observation {
    double at = 0;
    std::string label;
    float confidence = 0;
    double focusX = 0.5;
    double focusY = 0.5;
    double luma = 0;
    double detail = 0;
    std::vector<int64_t> signature;
    double rms = 0;
    // Measured by every analysis since it was added; absent in observations read from reel
    // files written before.
    std::optional<PictureQuality> quality = {};

    friend bool operator==(const Observation&, const Observation&) = default;
};

// One shot of an edit: `frames` frames of source `asset` from frame `start`, on the 30 fps clock.
struct Shot {
    std::string asset;
    int64_t start = 0;
    int64_t frames = 0;
    double focusX = 0.5;
    double focusY = 0.5;
    double gain = 1.0;
    std::string caption;
    // How a photo's shot moves: "" for a still picture, kZoomMotion for a slow zoom toward its
    // focus. Video shots ignore it.
    std::string motion = {};

    friend bool operator==(const Shot&, const Shot&) = default;
};

inline constexpr const char* kZoomMotion = "zoom";

// How the clips' own sound stands under music: "原声" keeps it at full level, "平衡" at 35 %,
// "音乐" leaves only the music (render/sound.h lays it).
enum class Mix { original, balanced, music };
inline constexpr Mix kDefaultMix = Mix::balanced;
// The mix's own name ("原声", "平衡", "音乐"), and the mix of a name (also "0", "1", "2"), or
// nothing.
const char* mixName(Mix mix);
std::optional<Mix> mixNamed(const std::string& name);

// The music an edit was cut to: the point of the music, in seconds, where the movie starts, and
// the mix of the clips' sound under it. The music file itself is the caller's (a command-line
// option, the Studio's chosen track): a plan names no file.
struct PlanMusic {
    double start = 0;
    Mix mix = kDefaultMix;

    friend bool operator==(const PlanMusic&, const PlanMusic&) = default;
};

// One edit: the shots in playing order and the output ratio text ("16:9" or "9:16"), and the
// music it was cut to, if any.
struct Plan {
    std::string ratio;
    std::vector<Shot> shots;
    std::optional<PlanMusic> music;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// Total length of a plan in frames.
int64_t totalFrames(const Plan& plan);

}  // namespace lumo
