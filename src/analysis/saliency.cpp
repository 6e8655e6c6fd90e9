#include "analysis/saliency.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include "records/errors.h"

namespace lumo::analysis {

namespace {
// Below this spread of grey levels a picture has nothing to look at (JPEG noise on a flat fill
// stays well under it).
constexpr double kFlatGreyDeviation = 2.0;
// A pixel is salient when its map value exceeds this many times the map's mean (the usual rule
// for spectral residual maps).
constexpr double kThresholdOverMean = 3.0;
// Blobs smaller than this fraction of the picture are noise.
constexpr double kSmallestBlob = 0.002;
}  // namespace

Region normalisedRegion(const cv::Rect& pixels, cv::Size size) {
    const double width = size.width;
    const double height = size.height;
    return Region{
        pixels.x / width,
        (height - (pixels.y + pixels.height)) / height,
        pixels.width / width,
        pixels.height / height,
    };
}

Focus focus(const std::vector<Region>& regions) {
    if (regions.empty()) return {};
    const Region& first = regions.front();
    return {first.x + first.width / 2, 1 - (first.y + first.height / 2)};
}

SpectralSaliency::SpectralSaliency(std::shared_ptr<FaceDetector> faces)
    : faces_(std::move(faces)) {}

std::vector<cv::Rect> SpectralSaliency::mapRegions(const cv::Mat& grey) const {
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(grey, mean, deviation);
    if (deviation[0] < kFlatGreyDeviation) return {};

    cv::Mat map;
    try {
        // The model keeps no state between pictures beyond its fixed settings.
        auto model = cv::saliency::StaticSaliencySpectralResidual::create();
        if (!model->computeSaliency(grey, map)) return {};
    } catch (const cv::Exception& error) {
        throw LibraryError(error.what());
    }
    cv::patchNaNs(map, 0);
    const double average = cv::mean(map)[0];
    if (!(average > 0)) return {};

    cv::Mat mask;
    cv::threshold(map, mask, kThresholdOverMean * average, 255, cv::THRESH_BINARY);
    mask.convertTo(mask, CV_8U);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);

    std::vector<double> mass(count, 0);
    for (int y = 0; y < labels.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        const float* value = map.ptr<float>(y);
        for (int x = 0; x < labels.cols; ++x) {
            if (label[x] > 0) mass[label[x]] += value[x];
        }
    }
    const double smallest = kSmallestBlob * grey.rows * grey.cols;
    std::vector<int> kept;
    for (int k = 1; k < count; ++k) {
        if (stats.at<int>(k, cv::CC_STAT_AREA) >= smallest) kept.push_back(k);
    }
    std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) { return mass[a] > mass[b]; });

    std::vector<cv::Rect> rects;
    rects.reserve(kept.size());
    for (int k : kept) {
        rects.emplace_back(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                           stats.at<int>(k, cv::CC_STAT_WIDTH),
                           stats.at<int>(k, cv::CC_STAT_HEIGHT));
    }
    return rects;
}

std::vector<Region> SpectralSaliency::regions(const Frame& frame) {
    const cv::Size size(frame.width(), frame.height());
    std::vector<Region> result;
    if (faces_) {
        for (const cv::Rect& face : frame.faces(*faces_))
            result.push_back(normalisedRegion(face, size));
    }
    for (const cv::Rect& rect : mapRegions(frame.grey()))
        result.push_back(normalisedRegion(rect, size));
    return result;
}

}  // namespace lumo::analysis
