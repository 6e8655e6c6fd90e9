#include "records/records.h"

#include <cmath>

namespace lumo {

MediaTime time(double seconds) {
    return MediaTime{static_cast<int64_t>(std::llround(seconds * 60000.0)), 60000};
}

const char* mixName(Mix mix) {
    switch (mix) {
        case Mix::original:
            return "原声";
        case Mix::balanced:
            return "平衡";
        case Mix::music:
            return "音乐";
    }
    return "平衡";
}

std::optional<Mix> mixNamed(const std::string& name) {
    if (name == "原声" || name == "0") return Mix::original;
    if (name == "平衡" || name == "1") return Mix::balanced;
    if (name == "音乐" || name == "2") return Mix::music;
    return std::nullopt;
}

int64_t totalFrames(const Plan& plan) {
    int64_t total = 0;
    for (const Shot& shot : plan.shots) total += shot.frames;
    return total;
}

}  // namespace lumo
