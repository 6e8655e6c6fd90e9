#include "render/motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "media/pixels.h"
#include "records/errors.h"
#include "render/sentences.h"

namespace lumo {

namespace {

// Photo pixels kept around the first window, for the resampling's taps at its edges.
constexpr int kMargin = 4;

// RGBA8 to I420 of the same size, BT.709 limited range: the conversion every still photo gets.
void convert(const cv::Mat& rgba, media::Image& target) {
    media::Image picture(media::PixelFormat::RGBA8, rgba.cols, rgba.rows);
    for (int y = 0; y < rgba.rows; ++y) {
        std::memcpy(picture.row(y), rgba.ptr<uint8_t>(y), static_cast<size_t>(rgba.cols) * 4);
    }
    media::cropScaleInto(picture, media::PixelRect{0, 0, rgba.cols, rgba.rows}, target);
}

cv::Mat plane(const media::Image& image, int index) {
    const int width = index == 0 ? image.width() : (image.width() + 1) / 2;
    const int height = index == 0 ? image.height() : (image.height() + 1) / 2;
    return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(image.data(index)),
                   static_cast<size_t>(image.stride(index)));
}

}  // namespace

double zoomAt(int64_t j, int64_t frames) {
    if (frames <= 1) return 1;
    const double u = std::clamp(static_cast<double>(j) / static_cast<double>(frames - 1), 0.0, 1.0);
    return 1 + (kMostZoom - 1) * u * u * (3 - 2 * u);
}

Window zoomedWindow(const Window& start, double x, double y, double zoom) {
    const double px = std::clamp(x, start.left, start.left + start.width);
    const double py = std::clamp(y, start.top, start.top + start.height);
    Window window;
    window.left = px + (start.left - px) / zoom;
    window.top = py + (start.top - py) / zoom;
    window.width = start.width / zoom;
    window.height = start.height / zoom;
    return window;
}

PhotoZoom::PhotoZoom(const media::Image& photo, const Window& start, double focusX,
                     double focusY, Size canvas, int64_t frames)
    : start_(start),
      pointX_(focusX * photo.width()),
      pointY_(focusY * photo.height()),
      canvas_(canvas),
      frames_(std::max<int64_t>(frames, 1)) {
    check(!photo.empty() && (photo.format() == media::PixelFormat::RGBA8 ||
                             photo.format() == media::PixelFormat::Gray8),
          sentences::kSourceFrameMissing);
    const bool grey = photo.format() == media::PixelFormat::Gray8;
    // The photo's part under the first window, with a margin, in whole pixels.
    const int left = std::max(0, static_cast<int>(std::floor(start.left)) - kMargin);
    const int top = std::max(0, static_cast<int>(std::floor(start.top)) - kMargin);
    const int right =
        std::min(photo.width(), static_cast<int>(std::ceil(start.left + start.width)) + kMargin);
    const int bottom =
        std::min(photo.height(), static_cast<int>(std::ceil(start.top + start.height)) + kMargin);
    const cv::Mat whole(photo.height(), photo.width(), grey ? CV_8UC1 : CV_8UC4,
                        const_cast<uint8_t*>(photo.data()), static_cast<size_t>(photo.stride()));
    cv::Mat part = whole(cv::Rect(left, top, right - left, bottom - top));
    if (grey) cv::cvtColor(part, part, cv::COLOR_GRAY2RGBA);
    // One scaled pixel per canvas pixel at the end of the zoom; a photo with fewer pixels is
    // used at its own size (and enlarged per frame).
    const double scale = std::min(1.0, static_cast<double>(canvas.width) * kMostZoom / start.width);
    auto even = [](double size) { return std::max(2, 2 * static_cast<int>(std::lround(size / 2))); };
    const int width = even(part.cols * scale);
    const int height = even(part.rows * scale);
    cv::Mat rgba;
    if (width == part.cols && height == part.rows) {
        rgba = part.clone();
    } else {
        cv::resize(part, rgba, cv::Size(width, height), 0, 0,
                   width < part.cols ? cv::INTER_AREA : cv::INTER_CUBIC);
    }
    scaled_ = media::Image(media::PixelFormat::I420, width, height);
    convert(rgba, scaled_);
    originX_ = left;
    originY_ = top;
    scaleX_ = static_cast<double>(width) / part.cols;
    scaleY_ = static_cast<double>(height) / part.rows;
}

void PhotoZoom::frame(int64_t j, media::Image& target) const {
    const Window window = zoomedWindow(start_, pointX_, pointY_, zoomAt(j, frames_));
    const double W = static_cast<double>(canvas_.width);
    const double H = static_cast<double>(canvas_.height);
    // Photo pixels per canvas pixel, then scaled pixels per canvas pixel.
    const double ax = window.width / W * scaleX_;
    const double ay = window.height / H * scaleY_;
    // Canvas pixel x (its centre at x + 0.5) shows photo position left + (x + 0.5) · width / W,
    // which is scaled position (that − origin) · scale; OpenCV puts pixel centres on integers.
    const double bx = (window.left - originX_) * scaleX_ + 0.5 * ax - 0.5;
    const double by = (window.top - originY_) * scaleY_ + 0.5 * ay - 0.5;
    for (int index = 0; index < 3; ++index) {
        cv::Mat to = plane(target, index);
        const cv::Mat from = plane(scaled_, index);
        cv::Matx23d map;
        if (index == 0) {
            map = cv::Matx23d(ax, 0, bx, 0, ay, by);
        } else {
            // A chroma sample sits at the centre of its 2 × 2 luma pixels.
            map = cv::Matx23d(ax, 0, (bx + 0.5 + 0.5 * ax) / 2 - 0.5, 0, ay,
                              (by + 0.5 + 0.5 * ay) / 2 - 0.5);
        }
        cv::warpAffine(from, to, cv::Mat(map), to.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
    }
}

}  // namespace lumo
