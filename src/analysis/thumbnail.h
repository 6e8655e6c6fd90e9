#pragma once
// The 32 × 24 grey thumbnail of a picture and the three measures taken from it: luma (mean grey
// level), detail (mean absolute difference of horizontal neighbours) and the 8 × 6 block
// signature. All measures are exact integer sums over the 768 bytes.
//
// Thread-safe, never block.

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace lumo::analysis {

inline constexpr int kThumbWidth = 32;
inline constexpr int kThumbHeight = 24;

// 768 grey bytes, row by row from the top row.
using Thumbnail = std::array<uint8_t, kThumbWidth * kThumbHeight>;

// The picture (8-bit grey, any size) stretched to 32 × 24 with area interpolation.
Thumbnail thumbnail(const cv::Mat& grey);

struct Measures {
    double luma = 0;
    double detail = 0;
    std::vector<int64_t> signature;  // 48 block means, 8 across × 6 down, row by row
};

Measures measure(const Thumbnail& thumb);

}  // namespace lumo::analysis
