#pragma once
// Scene classification: a list of (label, confidence 0 … 1), the leading label first. Pictures
// of documents (pages, screenshots, slides, receipts) are labelled "document".
//
// Two kinds are built in:
//  - DetectorClassifier (the default): real detectors that need nothing downloaded — a text
//    detector whose confidence follows how much of the picture is covered by text lines
//    ("document"), and OpenCV's frontal-face cascade ("people"). A label is listed only when
//    its detector decides the picture shows it, so an ordinary scene may get an empty list.
//  - DnnClassifier: a user-supplied model that OpenCV's dnn module reads (ONNX, TensorFlow,
//    Caffe, Darknet …) with a labels file, one label per line in output order.
//
// Settings come from the caller (the command line reads them from its options and from the
// environment; the library never does).
//
// Thread-safety: an instance is not safe to share between threads; make one per walk.

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "analysis/classifier_settings.h"
#include "analysis/frame.h"

namespace lumo::analysis {

struct Classification {
    std::string label;
    float confidence = 0;

    friend bool operator==(const Classification&, const Classification&) = default;
};

class Classifier {
  public:
    virtual ~Classifier() = default;
    // Leading label first; may be empty.
    virtual std::vector<Classification> classify(const Frame& frame) = 0;
};

// How much of a picture looks like lines of text.
struct TextMeasure {
    int lines = 0;        // rows of text-line blobs
    double coverage = 0;  // their area as a fraction of the picture
};
TextMeasure measureText(const cv::Mat& grey);

// The document confidence for a text measure: 0 for fewer than three lines, otherwise rising
// with the covered fraction, 1 from a fifth of the picture on.
float documentConfidence(const TextMeasure& text);

class DetectorClassifier : public Classifier {
  public:
    // `faces` may be null: then "people" is never listed.
    explicit DetectorClassifier(std::shared_ptr<FaceDetector> faces);
    std::vector<Classification> classify(const Frame& frame) override;

  private:
    std::shared_ptr<FaceDetector> faces_;
};

class DnnClassifier : public Classifier {
  public:
    // Reads the model and its labels. A model OpenCV cannot read is a LibraryError with
    // OpenCV's description; an unreadable or empty labels file is a Failure.
    DnnClassifier(const std::string& model, const std::string& labels, cv::Size input = {224, 224});
    std::vector<Classification> classify(const Frame& frame) override;

    const std::vector<std::string>& labels() const { return labels_; }

  private:
    cv::dnn::Net net_;
    std::vector<std::string> labels_;
    cv::Size input_;
};


}  // namespace lumo::analysis
