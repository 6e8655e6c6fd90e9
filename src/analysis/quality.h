#pragma once
// The measures of how usable a sampled picture is: its exposure (shares of near-black and of
// blown-out pixels), its sharpness (the variance of its Laplacian) and the global motion between it
// and a nearby frame (phase correlation). What counts as poor is judged per source, against its own
// moments, in reel/quality.h; these only measure.
//
// Thread-safe, never block.

#include <cstdint>
#include <opencv2/core.hpp>

namespace lumo::analysis {

struct Exposure {
    double dark = 0;   // share of pixels with grey ≤ kDarkGrey
    double blown = 0;  // share of pixels with grey ≥ kBlownGrey
};
inline constexpr int kDarkGrey = 20;
inline constexpr int kBlownGrey = 250;

// Of an 8-bit grey picture.
Exposure exposure(const cv::Mat& grey);

// The variance of the 3 × 3 Laplacian of an 8-bit grey picture: high where edges are crisp, near 0
// on a blurred or flat picture.
double sharpness(const cv::Mat& grey);

// The longer side of the glances the camera's motion is measured on (Sampler::samplePair): a
// frame's luma shrunk by a whole factor, 1920 × 1080 to 160 × 90.
inline constexpr int64_t kGlanceSide = 160;

// The whole picture's shift from `before` to `after` (8-bit grey pictures of one size), in pixels,
// found by phase correlation; 0 when the correlation finds no clear peak (a flat or noisy pair).
double shift(const cv::Mat& before, const cv::Mat& after);

}  // namespace lumo::analysis
