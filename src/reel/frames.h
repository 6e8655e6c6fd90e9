#pragma once
// Frame-count arithmetic shared by the cut and the shot search.
//
// Shots read from outside (a plan file, a reel file) may carry any 64-bit values, so sums and
// differences saturate at the ends of the range instead of overflowing; for every value a real
// source can have they are the plain results.

#include <cmath>
#include <cstdint>
#include <limits>

#include "records/records.h"

namespace lumo::frames {

inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

inline int64_t add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
    return sum;
}

inline int64_t subtract(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kMax : kMin;
    return difference;
}

// seconds × 30 truncated toward zero; NaN counts as 0 and values beyond the range saturate.
inline int64_t fromSeconds(double seconds) {
    double frames = seconds * kFramesPerSecond;
    if (std::isnan(frames)) return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (frames >= 9223372036854775808.0) return kMax;
    if (frames < -9223372036854775808.0) return kMin;
    return static_cast<int64_t>(frames);
}

}  // namespace lumo::frames
