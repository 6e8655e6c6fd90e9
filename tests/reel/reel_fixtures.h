#pragma once
// Small hand-made reels for the cut and search tests: no media, only infos and observations.

#include <random>
#include <string>
#include <vector>

#include "reel/reel.h"

namespace lumo::testing {

inline Info video(double seconds) {
    return Info{1920, 1080, seconds, 30, true, false};
}
inline Info photo() {
    return Info{4032, 3024, 0, 0, false, true};
}

// A plain moment: no label, mid-grey, no sound, flat signature of `level`.
inline Observation moment(double at, int64_t level = 100) {
    Observation o;
    o.at = at;
    o.luma = 110;
    o.detail = 10;
    o.signature.assign(48, level);
    return o;
}

// Appends a source with the next key ("0", "1", …) to the reel.
inline std::string addSource(Reel& reel, const Info& info, std::vector<Observation> points) {
    std::string key = std::to_string(reel.order.size());
    reel.order.push_back(key);
    reel.infos[key] = info;
    reel.points[key] = std::move(points);
    return key;
}

// Observations every `step` seconds over a video of `seconds`, with varied features.
inline std::vector<Observation> sampled(double seconds, double step, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> level(0, 255);
    std::vector<Observation> points;
    for (double at = 0; at < seconds || points.empty(); at += step) {
        Observation o;
        o.at = at;
        o.label = unit(random) < 0.1 ? "document" : (unit(random) < 0.5 ? "outdoor" : "");
        o.confidence = static_cast<float>(unit(random));
        o.focusX = unit(random);
        o.focusY = unit(random);
        o.luma = 255 * unit(random);
        o.detail = 40 * unit(random);
        for (int k = 0; k < 48; ++k) o.signature.push_back(level(random));
        o.rms = 0.4 * unit(random);
        points.push_back(std::move(o));
    }
    return points;
}

}  // namespace lumo::testing
