#include "records/records.h"

#include <cmath>

#include "records/sentences.h"

namespace lumo {

MediaTime time(double seconds) {
    return MediaTime{static_cast<int64_t>(std::llround(seconds * 60000.0)), 60000};
}

const char* mixName(Mix mix) {
    switch (mix) {
        case Mix::original:
            return sentences::kMixOriginal;
        case Mix::balanced:
            return sentences::kMixBalanced;
        case Mix::music:
            return sentences::kMixMusic;
    }
    return sentences::kMixBalanced;
}

std::optional<Mix> mixNamed(const std::string& name) {
    if (name == sentences::kMixOriginal || name == "0") return Mix::original;
    if (name == sentences::kMixBalanced || name == "1") return Mix::balanced;
    if (name == sentences::kMixMusic || name == "2") return Mix::music;
    return std::nullopt;
}

int64_t totalFrames(const Plan& plan) {
    int64_t total = 0;
    for (const Shot& shot : plan.shots) total += shot.frames;
    return total;
}

}  // namespace lumo
