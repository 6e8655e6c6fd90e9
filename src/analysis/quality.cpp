#include "analysis/quality.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "analysis/sentences.h"
#include "records/errors.h"

namespace lumo::analysis {

namespace {
// A phase correlation peak (OpenCV's response: the correlation summed around the peak) below
// this over the square root of the picture's pixels carries no reliable shift. A pair of
// unrelated noise peaks at up to about 36 / √pixels (measured over 200 pairs each at 448 × 252,
// 240 × 135 and 160 × 90: 0.10, 0.20 and 0.30 at most); a real pair of a glance's size, steady
// or shaken, at 0.4 … 1.1.
constexpr double kLeastResponse = 40;
}  // namespace

Exposure exposure(const cv::Mat& grey) {
    check(!grey.empty() && grey.type() == CV_8UC1, sentences::kGreyAnalysisFailed);
    int64_t dark = 0;
    int64_t blown = 0;
    for (int y = 0; y < grey.rows; ++y) {
        const uint8_t* row = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) {
            dark += row[x] <= kDarkGrey;
            blown += row[x] >= kBlownGrey;
        }
    }
    const double pixels = static_cast<double>(grey.total());
    return {static_cast<double>(dark) / pixels, static_cast<double>(blown) / pixels};
}

double sharpness(const cv::Mat& grey) {
    check(!grey.empty() && grey.type() == CV_8UC1, sentences::kGreyAnalysisFailed);
    cv::Mat laplacian;
    cv::Laplacian(grey, laplacian, CV_32F, 1);
    cv::Scalar mean, deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    return deviation[0] * deviation[0];
}

double shift(const cv::Mat& before, const cv::Mat& after) {
    check(!before.empty() && before.type() == CV_8UC1 && before.size() == after.size(),
          sentences::kGreyAnalysisFailed);
    cv::Mat a, b, window;
    before.convertTo(a, CV_32F);
    after.convertTo(b, CV_32F);
    // The window keeps the picture's edges from posing as a shift of zero.
    cv::createHanningWindow(window, a.size(), CV_32F);
    double response = 0;
    const cv::Point2d moved = cv::phaseCorrelate(a, b, window, &response);
    if (!(response >= kLeastResponse / std::sqrt(static_cast<double>(a.total())))) return 0;
    return std::hypot(moved.x, moved.y);
}

}  // namespace lumo::analysis
