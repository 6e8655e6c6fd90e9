#include "analysis/moments.h"

#include <algorithm>
#include <cmath>

namespace lumo::analysis {

namespace {
constexpr double kBoxPixels = 448;
constexpr int64_t kMostMoments = 60;
constexpr double kSoundWindowSeconds = 0.5;
}  // namespace

int64_t momentCount(const Info& info) {
    if (info.still) return 1;
    // std::round rounds halves away from zero.
    const double rounded = std::round(info.seconds);
    if (!(rounded >= 1)) return 1;  // also catches NaN
    if (rounded >= static_cast<double>(kMostMoments)) return kMostMoments;
    return static_cast<int64_t>(rounded);
}

double momentTime(const Info& info, int64_t i, int64_t count) {
    if (info.still) return 0;
    return (static_cast<double>(i) + 0.5) * info.seconds / static_cast<double>(count);
}

SampleSize sampleSize(const Info& info) {
    const double aspect = static_cast<double>(info.width) / static_cast<double>(info.height);
    const double width = std::min(aspect, 1.0) * kBoxPixels;
    const double height = kBoxPixels / std::max(aspect, 1.0);
    return {std::max<int64_t>(1, static_cast<int64_t>(width)),
            std::max<int64_t>(1, static_cast<int64_t>(height))};
}

SoundWindow soundWindow(const Info& info, double seconds) {
    const double duration = std::min(info.seconds, kSoundWindowSeconds);
    const double start =
        std::max(0.0, std::min(info.seconds - duration, seconds - kSoundWindowSeconds / 2));
    return {start, duration};
}

double rms(const std::vector<uint8_t>& pcm) {
    const size_t count = pcm.size() / 2;
    double sum = 0;
    for (size_t k = 0; k < count; ++k) {
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * k]) |
                                                static_cast<uint16_t>(pcm[2 * k + 1]) << 8);
        const double scaled = static_cast<double>(value) / 32768.0;
        sum += scaled * scaled;
    }
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, count)));
}

}  // namespace lumo::analysis
