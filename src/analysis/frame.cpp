#include "analysis/frame.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "analysis/sentences.h"
#include "records/errors.h"

namespace lumo::analysis {

namespace {
const char* const kFrontalFace =
    LUMO_OPENCV_DATA_DIR "/lbpcascades/lbpcascade_frontalface_improved.xml";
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
    // Faces worth framing around are at least an eighth of the picture's shorter side; looking
    // for them on a picture whose shorter side is 192 pixels finds those (the cascade's window is
    // 24 pixels) at a fraction of the cost of the full analysis picture.
    constexpr double kSearchSide = 192;
    constexpr int kWindow = 24;
    const double scale = std::min(1.0, kSearchSide / std::min(grey.cols, grey.rows));
    cv::Mat search = grey;
    if (scale < 1) cv::resize(grey, search, cv::Size(), scale, scale, cv::INTER_AREA);
    std::vector<cv::Rect> found;
    try {
        cascade_.detectMultiScale(search, found, 1.15, 5, 0, cv::Size(kWindow, kWindow));
    } catch (const cv::Exception& error) {
        throw LibraryError(error.what());
    }
    std::vector<cv::Rect> faces;
    faces.reserve(found.size());
    const cv::Rect picture(0, 0, grey.cols, grey.rows);
    for (const cv::Rect& f : found) {
        const cv::Rect back(static_cast<int>(std::lround(f.x / scale)),
                            static_cast<int>(std::lround(f.y / scale)),
                            static_cast<int>(std::lround(f.width / scale)),
                            static_cast<int>(std::lround(f.height / scale)));
        faces.push_back(back & picture);
    }
    std::stable_sort(faces.begin(), faces.end(),
                     [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    return faces;
}

Frame::Frame(cv::Mat rgb) {
    check(!rgb.empty() && rgb.depth() == CV_8U && (rgb.channels() == 3 || rgb.channels() == 4),
          sentences::kCannotReadAnalysisFrame);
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
