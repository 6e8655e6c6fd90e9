#include "records/records.h"

#include <cmath>

namespace lumo {

MediaTime time(double seconds) {
    return MediaTime{static_cast<int64_t>(std::llround(seconds * 60000.0)), 60000};
}

int64_t totalFrames(const Plan& plan) {
    int64_t total = 0;
    for (const Shot& shot : plan.shots) total += shot.frames;
    return total;
}

}  // namespace lumo
