#pragma once
// Which scene classifier an analysis uses: the built-in detectors, or a user-supplied model that
// OpenCV's dnn module reads with its labels file (analysis/classifier.h). Chosen by the caller;
// the command line reads it from its options and the environment, the library never does.
//
// Thread-safety: a plain value.

#include <string>

namespace lumo::analysis {

struct ClassifierSettings {
    std::string model;  // empty: the built-in detectors
    std::string labels;
    // The model's input size in pixels; a size of 0 × 0 is refused when the classifier is made.
    int inputWidth = 224;
    int inputHeight = 224;
};

}  // namespace lumo::analysis
