#pragma once
// Where and how a source is looked at: the number of moments, their times, the sample size and
// the sound window around each moment, and the loudness of a stretch of PCM.
//
// Pure functions of a source's Info; thread-safe, never block.

#include <cstdint>
#include <vector>

#include "records/records.h"

namespace lumo::analysis {

// About one moment per second of video (seconds rounded half away from zero, limited to 1 … 60);
// one for a photo.
int64_t momentCount(const Info& info);

// The time in seconds of moment `i` of `count`: the centre of the i-th of `count` equal slices
// of the video; 0 for a photo.
double momentTime(const Info& info, int64_t i, int64_t count);

// The sample size that fits a 448 × 448 box with the picture's shape kept (1920 × 1080 gives
// 448 × 252), each side at least 1.
struct SampleSize {
    int64_t width = 0;
    int64_t height = 0;
};
SampleSize sampleSize(const Info& info);

// The stretch of sound measured for the moment at `seconds`: up to 0.5 s centred on it, shifted
// to stay inside the video.
struct SoundWindow {
    double start = 0;
    double duration = 0;
};
SoundWindow soundWindow(const Info& info, double seconds);

// Root mean square of 16-bit little-endian PCM values (all channels), full scale = 1.0; 0 for
// no values.
double rms(const std::vector<uint8_t>& pcm);

}  // namespace lumo::analysis
