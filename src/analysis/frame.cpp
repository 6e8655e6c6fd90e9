#include "analysis/frame.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "records/errors.h"

namespace lumo::analysis {

namespace {
const char* const kFrontalFace = LUMO_OPENCV_DATA_DIR "/lbpcascades/lbpcascade_frontalface_improved.xml";
}  // namespace

FaceDetector::FaceDetector(const std::string& path) {
    const std::string file = path.empty() ? std::string(kFrontalFace) : path;
    bool loaded = false;
    try {
        loaded = cascade_.load(file);
    } catch (const cv::Exception& error) {
        throw LibraryError(error.what());
    }
    if (!loaded || cascade_.empty()) throw LibraryError("cannot load face cascade " + file);
}

std::vector<cv::Rect> FaceDetector::detect(const cv::Mat& grey) {
    std::vector<cv::Rect> faces;
    // A face smaller than about a twelfth of the shorter side is too small to frame around.
    const int smallest = std::max(20, std::min(grey.cols, grey.rows) / 12);
    try {
        cascade_.detectMultiScale(grey, faces, 1.1, 5, 0, cv::Size(smallest, smallest));
    } catch (const cv::Exception& error) {
        throw LibraryError(error.what());
    }
    std::stable_sort(faces.begin(), faces.end(),
                     [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    return faces;
}

Frame::Frame(cv::Mat rgb) {
    check(!rgb.empty() && rgb.depth() == CV_8U && (rgb.channels() == 3 || rgb.channels() == 4),
          "无法读取分析帧");
    if (rgb.channels() == 4) {
        cv::cvtColor(rgb, rgb_, cv::COLOR_RGBA2RGB);
    } else {
        rgb_ = std::move(rgb);
    }
    cv::cvtColor(rgb_, grey_, cv::COLOR_RGB2GRAY);
}

const std::vector<cv::Rect>& Frame::faces(FaceDetector& detector) const {
    if (!faces_) faces_ = detector.detect(grey_);
    return *faces_;
}

}  // namespace lumo::analysis
