#include "analysis/classifier.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "analysis/sentences.h"
#include "media/file.h"
#include "records/errors.h"

namespace lumo::analysis {

namespace {

// A document is listed when its confidence reaches this.
constexpr float kDocumentDecision = 0.5F;
// Text covering this fraction of the picture is a certain document.
constexpr double kFullTextCoverage = 0.2;
constexpr int kFewestLines = 3;
// The largest model and labels files read.
constexpr int64_t kMostModelBytes = int64_t{1} << 30;
constexpr int64_t kMostLabelsBytes = int64_t{4} << 20;

cv::Mat structuring(int shape, int width, int height) {
    return cv::getStructuringElement(shape, cv::Size(width, height));
}

std::string trimmed(std::string text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

}  // namespace

TextMeasure measureText(const cv::Mat& grey) {
    TextMeasure result;
    if (grey.empty()) return result;
    const int width = grey.cols;
    const int height = grey.rows;

    // Letters are dense, thin strokes: a morphological gradient lights their edges, and closing
    // along the line direction melts the letters of a line into one long, flat, filled blob.
    cv::Mat gradient;
    cv::morphologyEx(grey, gradient, cv::MORPH_GRADIENT, structuring(cv::MORPH_ELLIPSE, 3, 3));
    cv::Mat edges;
    const double otsu = cv::threshold(gradient, edges, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (otsu < 24) cv::threshold(gradient, edges, 24, 255, cv::THRESH_BINARY);
    const int join = std::max(3, width / 50);
    cv::Mat lines;
    cv::morphologyEx(edges, lines, cv::MORPH_CLOSE, structuring(cv::MORPH_RECT, join, 1));

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(lines, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

    const int lowest = std::max(3, height / 80);
    const int highest = std::max(lowest + 1, height / 10);
    double covered = 0;
    std::vector<cv::Rect> words;
    for (const auto& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        if (box.height < lowest || box.height > highest) continue;
        if (box.width < 2 * box.height || box.width < width / 25) continue;
        const double area = box.area();
        const double filled = cv::countNonZero(lines(box)) / area;
        const double ink = cv::countNonZero(edges(box)) / area;
        if (filled < 0.5 || ink < 0.15 || ink > 0.9) continue;
        words.push_back(box);
        covered += area;
    }
    // Blobs side by side on one baseline (the words of a line that did not melt together) make
    // one line: count the distinct rows.
    std::sort(words.begin(), words.end(), [](const cv::Rect& a, const cv::Rect& b) {
        return a.y * 2 + a.height < b.y * 2 + b.height;
    });
    double rowCentre = -1e9;
    double rowHeight = 0;
    for (const cv::Rect& word : words) {
        const double centre = word.y + word.height / 2.0;
        if (centre - rowCentre > std::max(rowHeight, static_cast<double>(word.height)) / 2) {
            ++result.lines;
            rowCentre = centre;
            rowHeight = word.height;
        }
    }
    result.coverage = covered / (static_cast<double>(width) * height);
    return result;
}

float documentConfidence(const TextMeasure& text) {
    if (text.lines < kFewestLines) return 0;
    return static_cast<float>(std::min(1.0, text.coverage / kFullTextCoverage));
}

DetectorClassifier::DetectorClassifier(std::shared_ptr<FaceDetector> faces)
    : faces_(std::move(faces)) {}

std::vector<Classification> DetectorClassifier::classify(const Frame& frame) {
    std::vector<Classification> result;
    const float document = documentConfidence(measureText(frame.grey()));
    if (document >= kDocumentDecision) result.push_back({"document", document});
    if (faces_) {
        const auto& faces = frame.faces(*faces_);
        if (!faces.empty()) {
            // Confidence follows how prominent the largest face is: a face filling a tenth of
            // the picture or more is certain.
            const double share = static_cast<double>(faces.front().area()) /
                                 (static_cast<double>(frame.width()) * frame.height());
            result.push_back({"people", static_cast<float>(std::min(1.0, 0.5 + 5 * share))});
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Classification& a, const Classification& b) {
                         return a.confidence > b.confidence;
                     });
    return result;
}

DnnClassifier::DnnClassifier(const std::string& model, const std::string& labels, cv::Size input)
    : input_(input) {
    // Both files are read as plain files of bounded size: a FIFO, a device or a huge file is
    // refused at once instead of blocking or filling the memory.
    std::vector<uint8_t> text;
    try {
        text = media::File(labels).readAll(kMostLabelsBytes);
    } catch (const LibraryError& error) {
        throw Failure(sentences::cannotReadLabels(labels, error.what()));
    }
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(lines, line);) labels_.push_back(trimmed(line));
    while (!labels_.empty() && labels_.back().empty()) labels_.pop_back();
    check(!labels_.empty(), sentences::labelsEmpty(labels));
    check(input_.width > 0 && input_.height > 0, sentences::kBadModelInputSize);
    const std::string action = sentences::cannotReadModel(model);
    std::vector<uint8_t> bytes = doing(action, [&] { return media::File(model).readAll(kMostModelBytes); });
    try {
        // ONNX and TensorFlow models are read from the bytes read here; other kinds name their
        // companion files themselves, so OpenCV reads them by name (the file was checked above).
        const std::string kind = std::filesystem::path(model).extension().string();
        if (kind == ".onnx" || kind == ".ONNX") {
            net_ = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else if (kind == ".pb" || kind == ".PB") {
            net_ = cv::dnn::readNetFromTensorflow(reinterpret_cast<const char*>(bytes.data()),
                                                  bytes.size());
        } else {
            bytes = {};
            net_ = cv::dnn::readNet(model);
        }
    } catch (const cv::Exception& error) {
        throw LibraryError(error.err.empty() ? error.what() : error.err, action);
    }
    if (net_.empty()) throw LibraryError("", action);
}

std::vector<Classification> DnnClassifier::classify(const Frame& frame) {
    cv::Mat output;
    try {
        // RGB in [0, 1] at the model's input size; a model wanting other normalisation carries
        // it in its graph.
        cv::Mat blob = cv::dnn::blobFromImage(frame.rgb(), 1.0 / 255, input_, cv::Scalar(), false,
                                              false, CV_32F);
        net_.setInput(blob);
        output = net_.forward();
    } catch (const cv::Exception& error) {
        throw LibraryError(error.err.empty() ? error.what() : error.err,
                           sentences::kModelCannotProcess);
    }
    cv::Mat scores = output.reshape(1, 1);
    if (scores.type() != CV_32F) scores.convertTo(scores, CV_32F);
    check(static_cast<size_t>(scores.total()) == labels_.size(), sentences::kModelOutputsMismatch);
    std::vector<float> values(scores.begin<float>(), scores.end<float>());

    // Scores that are not already a probability distribution (logits) go through a softmax.
    const double sum = std::accumulate(values.begin(), values.end(), 0.0);
    const bool distribution =
        std::all_of(values.begin(), values.end(), [](float v) { return v >= 0 && v <= 1; }) &&
        std::abs(sum - 1) < 1e-3;
    if (!distribution) {
        const float top = *std::max_element(values.begin(), values.end());
        double total = 0;
        for (float& v : values) total += (v = std::exp(v - top));
        for (float& v : values) v = static_cast<float>(v / total);
    }
    std::vector<Classification> result;
    result.reserve(values.size());
    for (size_t k = 0; k < values.size(); ++k) result.push_back({labels_[k], values[k]});
    std::stable_sort(result.begin(), result.end(),
                     [](const Classification& a, const Classification& b) {
                         return a.confidence > b.confidence;
                     });
    return result;
}

}  // namespace lumo::analysis
