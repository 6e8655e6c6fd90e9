#pragma once
// The pair of picture models one walk over a source uses: the classifier and the saliency model,
// sharing one face detector so that each picture's faces are looked for once.
//
// Thread-safety: not safe to share between threads; make one per walk.

#include <memory>

#include "analysis/classifier.h"
#include "analysis/saliency.h"

namespace lumo::analysis {

struct Models {
    std::unique_ptr<Classifier> classifier;
    std::unique_ptr<SaliencyModel> saliency;

    // The built-in detectors and saliency, or the user's classifier model when one is set.
    static Models make(const ClassifierSettings& settings);
};

}  // namespace lumo::analysis
