#include "records/clock.h"

namespace lumo::clock {

int64_t startFrame(const Plan& plan, size_t shot) {
    int64_t total = 0;
    for (size_t i = 0; i < shot && i < plan.shots.size(); ++i) total += plan.shots[i].frames;
    return total;
}

double seconds(const Plan& plan) {
    return static_cast<double>(lumo::totalFrames(plan)) / static_cast<double>(kFramesPerSecond);
}

std::optional<size_t> shotAt(const Plan& plan, double seconds) {
    const double frame = seconds * static_cast<double>(kFramesPerSecond) + 1e-6;
    int64_t total = 0;
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        total += plan.shots[i].frames;
        if (static_cast<double>(total) > frame) return i;
    }
    return std::nullopt;
}

std::vector<double> middles(const Plan& plan) {
    std::vector<double> times;
    times.reserve(plan.shots.size());
    int64_t elapsed = 0;
    for (const Shot& shot : plan.shots) {
        times.push_back(static_cast<double>(elapsed + shot.frames / 2) /
                        static_cast<double>(kFramesPerSecond));
        elapsed += shot.frames;
    }
    return times;
}

}  // namespace lumo::clock
