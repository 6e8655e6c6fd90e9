#include "analysis/saliency.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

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
// The spectral residual is worked out at this size: small enough that the residual stands for
// the picture's layout rather than its texture.
constexpr int kWorkingSide = 64;
// The smoothing of the map's magnitude: a 5 × 5 Gaussian, sigma 8 (all but a box filter).
constexpr int kSmoothingSize = 5;
constexpr double kSmoothingSigma = 8.0;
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

cv::Mat spectralResidualMap(const cv::Mat& grey) {
    try {
        const cv::Size working(kWorkingSide, kWorkingSide);
        cv::Mat small;
        cv::resize(grey, small, working, 0, 0, cv::INTER_LINEAR_EXACT);

        // The picture's spectrum, as amplitude and phase.
        cv::Mat parts[2] = {cv::Mat(), cv::Mat::zeros(working, CV_64F)};
        small.convertTo(parts[0], CV_64F);
        cv::Mat spectrum;
        cv::merge(parts, 2, spectrum);
        cv::dft(spectrum, spectrum);
        cv::split(spectrum, parts);
        cv::Mat amplitude;
        cv::Mat phase;
        cv::cartToPolar(parts[0], parts[1], amplitude, phase);

        // The residual: what the log amplitude holds beyond its local average. It replaces the
        // amplitude; the phase stays. (The log is taken of 1 + the amplitude, so a frequency the
        // picture lacks altogether counts as 0, not as minus infinity.)
        cv::Mat logAmplitude;
        cv::log(amplitude + 1, logAmplitude);
        cv::Mat average;
        cv::blur(logAmplitude, average, cv::Size(3, 3));
        cv::exp(logAmplitude - average, amplitude);
        cv::polarToCart(amplitude, phase, parts[0], parts[1]);
        cv::merge(parts, 2, spectrum);
        cv::dft(spectrum, spectrum, cv::DFT_INVERSE);
        cv::split(spectrum, parts);

        cv::Mat map;
        cv::magnitude(parts[0], parts[1], map);
        cv::GaussianBlur(map, map, cv::Size(kSmoothingSize, kSmoothingSize), kSmoothingSigma);
        map = map.mul(map);
        double peak = 0;
        cv::minMaxLoc(map, nullptr, &peak);
        if (peak > 0) map /= peak;
        map.convertTo(map, CV_32F);

        cv::Mat full;
        cv::resize(map, full, grey.size(), 0, 0, cv::INTER_LINEAR);
        return full;
    } catch (const cv::Exception& error) {
        throw LibraryError(error.what());
    }
}

std::vector<cv::Rect> salientRegions(const cv::Mat& saliencyMap) {
    cv::Mat map;
    saliencyMap.convertTo(map, CV_32F);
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
    const double smallest = kSmallestBlob * map.rows * map.cols;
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

std::vector<cv::Rect> SpectralSaliency::mapRegions(const cv::Mat& grey) const {
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(grey, mean, deviation);
    if (deviation[0] < kFlatGreyDeviation) return {};
    return salientRegions(spectralResidualMap(grey));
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
