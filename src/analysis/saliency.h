#pragma once
// Attention saliency: where the eye goes in a picture, as a list of salient regions, the most
// salient first.
//
// Regions are normalised rectangles (0 … 1) with the origin at the BOTTOM LEFT of the picture,
// y growing upwards — the convention the focus formula is stated in. Conversion from the pixel
// grid (top-left origin) happens once, in `normalisedRegion`.
//
// Thread-safety: a model instance is not safe to share between threads; make one per walk.

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "analysis/frame.h"

namespace lumo::analysis {

struct Region {
    double x = 0;  // left edge, fraction of the width
    double y = 0;  // bottom edge, fraction of the height, measured from the bottom
    double width = 0;
    double height = 0;

    friend bool operator==(const Region&, const Region&) = default;
};

// A pixel rectangle (top-left origin) of a picture of `size` as a normalised, bottom-left region.
Region normalisedRegion(const cv::Rect& pixels, cv::Size size);

// The framing focus of a region list: the centre of the first region, with focusY measured from
// the top (0 = top edge); (0.5, 0.5) when there is none.
struct Focus {
    double x = 0.5;
    double y = 0.5;
};
Focus focus(const std::vector<Region>& regions);

class SaliencyModel {
  public:
    virtual ~SaliencyModel() = default;
    virtual std::vector<Region> regions(const Frame& frame) = 0;
};

// The spectral-residual saliency map (Hou and Zhang, 2007) of an 8-bit grey picture, at the
// picture's size: CV_32F, 1 at the most salient point. Worked out on a 64 × 64 copy: the log
// amplitude spectrum (of 1 + the amplitude) less its 3 × 3 local average is the spectral residual,
// which is taken back to the picture with the original phase; the result's magnitude is smoothed,
// squared and scaled to a peak of 1.
cv::Mat spectralResidualMap(const cv::Mat& grey);

// The salient regions of a saliency map (CV_32F), in its pixels, most salient first: the
// connected blobs above three times the map's mean, of at least 0.2 % of its area, ranked by the
// sum of their map values.
std::vector<cv::Rect> salientRegions(const cv::Mat& map);

// The built-in model: the faces found, largest first, then the regions of the spectral-residual
// map. A picture without structure (a flat or nearly flat picture) has no region.
class SpectralSaliency : public SaliencyModel {
  public:
    // `faces` may be null: then no faces are looked for.
    explicit SpectralSaliency(std::shared_ptr<FaceDetector> faces);
    std::vector<Region> regions(const Frame& frame) override;

    // The map-based regions alone (without faces), in pixels of the picture, most salient first.
    std::vector<cv::Rect> mapRegions(const cv::Mat& grey) const;

  private:
    std::shared_ptr<FaceDetector> faces_;
};

}  // namespace lumo::analysis
