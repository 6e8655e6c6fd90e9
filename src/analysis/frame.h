#pragma once
// Frame — one decoded picture handed to the picture models, with the derived pictures they share
// (the grey picture, the faces found in it) made once and kept with it.
//
// FaceDetector — OpenCV's frontal-face cascade as shipped by Debian (opencv-data).
//
// Thread-safety: neither is safe to share between threads (the cascade keeps scratch buffers, and
// a Frame fills its caches on first use); make one of each per walk over a source.

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lumo::analysis {

class FaceDetector {
  public:
    // Loads the cascade from `path`, or the shipped frontal-face cascade when empty. A cascade
    // that does not load is a LibraryError naming the file.
    explicit FaceDetector(const std::string& path = {});

    // Faces in an 8-bit grey picture, largest first, in pixels (top-left origin).
    std::vector<cv::Rect> detect(const cv::Mat& grey);

  private:
    cv::CascadeClassifier cascade_;
};

class Frame {
  public:
    // `rgb` is 8-bit RGB (3 channels, kept by reference: leave it unchanged while the Frame
    // lives) or RGBA (4 channels, alpha ignored, copied), top row first.
    explicit Frame(cv::Mat rgb);

    const cv::Mat& rgb() const { return rgb_; }  // 3 channels
    const cv::Mat& grey() const { return grey_; }
    int width() const { return rgb_.cols; }
    int height() const { return rgb_.rows; }

    // The faces `detector` finds in the grey picture; detected on the first call only.
    const std::vector<cv::Rect>& faces(FaceDetector& detector) const;

  private:
    cv::Mat rgb_;
    cv::Mat grey_;
    mutable std::optional<std::vector<cv::Rect>> faces_;
};

}  // namespace lumo::analysis
