#pragma once
// The plain value records every layer passes around, and the 30 fps frame clock.
//
// All records are values: copying one copies its contents; nothing refers back to an owner.
// Thread-safety: plain values; a const record may be read from any thread.

#include <cstdint>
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

    friend bool operator==(const Shot&, const Shot&) = default;
};

// One edit: the shots in playing order and the output ratio text ("16:9" or "9:16").
struct Plan {
    std::string ratio;
    std::vector<Shot> shots;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// Total length of a plan in frames.
int64_t totalFrames(const Plan& plan);

}  // namespace lumo
