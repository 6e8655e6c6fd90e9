#include "analysis/models.h"

namespace lumo::analysis {

Models Models::make(const ClassifierSettings& settings) {
    auto faces = std::make_shared<FaceDetector>();
    Models models;
    if (settings.model.empty()) {
        models.classifier = std::make_unique<DetectorClassifier>(faces);
    } else {
        models.classifier =
            std::make_unique<DnnClassifier>(settings.model, settings.labels, cv::Size(settings.inputWidth, settings.inputHeight));
    }
    models.saliency = std::make_unique<SpectralSaliency>(faces);
    return models;
}

}  // namespace lumo::analysis
