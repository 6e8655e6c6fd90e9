// The quality guard: poorness per moment, the good stretches of a reel, and the guarded cut,
// replacement and steering, each relaxed toward the least poor footage only when it must be.

#include "reel/quality.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "reel/frames.h"

namespace lumo {
namespace {

constexpr double kSharpPercentile = 0.9;  // the source's sharp moments: its 90th percentile
constexpr double kMostExcess = 10;        // how far past a limit still counts for more
// Where good footage meets poor, the good stretch ends this part of the way short of the midpoint
// between their moments, so that a change of footage between two moments is not cut into.
constexpr double kEdgeShare = 0.25;

// A moment's slice of its source, in frames [first, end), and its time.
struct Slice {
    size_t index = 0;
    double at = 0;
    int64_t first = 0;
    int64_t end = 0;
};

// The slices of a video's moments, in time order: each reaches halfway to its neighbours.
std::vector<Slice> slices(const std::vector<Observation>& points, int64_t total) {
    std::vector<Slice> result(points.size());
    for (size_t i = 0; i < points.size(); ++i) result[i] = Slice{i, points[i].at, 0, total};
    std::stable_sort(result.begin(), result.end(),
                     [](const Slice& a, const Slice& b) { return a.at < b.at; });
    for (size_t k = 0; k + 1 < result.size(); ++k) {
        const int64_t middle = frames::fromSeconds((result[k].at + result[k + 1].at) / 2);
        result[k].end = std::clamp<int64_t>(middle, 0, total);
        result[k + 1].first = result[k].end;
    }
    return result;
}

// The part of [first, end) that [a, b) overlaps, in frames.
int64_t overlap(int64_t first, int64_t end, int64_t a, int64_t b) {
    return std::max<int64_t>(0, std::min(end, b) - std::max(first, a));
}

bool photoOf(const Reel& reel, const std::string& key) {
    auto info = reel.infos.find(key);
    return info != reel.infos.end() && info->second.still;
}

int64_t totalOf(const Reel& reel, const std::string& key) {
    auto info = reel.infos.find(key);
    return info == reel.infos.end() ? 0 : frames::fromSeconds(info->second.seconds);
}

// The allowed poorness at each step of the relaxation: none, then the poorness below which a
// tenth, two tenths, … of the poor moments lie, up to all of them.
std::vector<double> ladder(const Reel& reel) {
    std::vector<double> poor;
    for (const auto& [key, points] : reel.points) {
        for (double p : poorness(points)) {
            if (p > 0) poor.push_back(p);
        }
    }
    std::sort(poor.begin(), poor.end());
    std::vector<double> steps{0};
    constexpr int kSteps = 10;
    for (int k = 1; k <= kSteps && !poor.empty(); ++k) {
        const size_t at = std::min(poor.size() - 1, (poor.size() * k + kSteps - 1) / kSteps - 1);
        if (poor[at] > steps.back()) steps.push_back(poor[at]);
    }
    return steps;
}

void requireMeasures(const Reel& reel) {
    check(measuredQuality(reel), kNoQualityMeasures);
}

}  // namespace

std::vector<double> poorness(const std::vector<Observation>& points) {
    auto exposed = [](const PictureQuality& q) {
        return q.dark < kDarkShare && q.blown < kBlownShare;
    };
    std::vector<double> sharp;
    for (const Observation& o : points) {
        if (o.quality && exposed(*o.quality)) sharp.push_back(o.quality->sharpness);
    }
    double reference = 0;
    if (!sharp.empty()) {
        std::sort(sharp.begin(), sharp.end());
        reference = sharp[static_cast<size_t>(kSharpPercentile * static_cast<double>(sharp.size() - 1))];
    }
    const bool judgeBlur = reference >= kLeastSharpness;
    auto past = [](double value, double limit, double span) {
        return 1 + std::min(kMostExcess, (value - limit) / span);
    };

    // One pair of frames catches a shaking camera at any phase of its swing, so it may measure
    // little at one moment of a shaken stretch: a moment at half the limit or more beside a shaken
    // neighbour counts as shaken too.
    auto shakeOf = [&points](size_t i) {
        return points[i].quality ? points[i].quality->shake : 0.0;
    };
    std::vector<size_t> byTime(points.size());
    std::iota(byTime.begin(), byTime.end(), size_t{0});
    std::stable_sort(byTime.begin(), byTime.end(),
                     [&points](size_t a, size_t b) { return points[a].at < points[b].at; });
    std::vector<double> shaken(points.size(), 0);
    for (size_t k = 0; k < byTime.size(); ++k) {
        const double own = shakeOf(byTime[k]);
        double value = own;
        if (own >= kShakenMotion / 2 && own < kShakenMotion) {
            const bool before = k > 0 && shakeOf(byTime[k - 1]) >= kShakenMotion;
            const bool after = k + 1 < byTime.size() && shakeOf(byTime[k + 1]) >= kShakenMotion;
            if (before || after) value = kShakenMotion;
        }
        shaken[byTime[k]] = value;
    }

    std::vector<double> result;
    result.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Observation& o = points[i];
        double amount = 0;
        if (o.quality) {
            const PictureQuality& q = *o.quality;
            if (q.dark >= kDarkShare) amount += past(q.dark, kDarkShare, 1 - kDarkShare);
            if (q.blown >= kBlownShare) amount += past(q.blown, kBlownShare, 1 - kBlownShare);
            const double blurLimit = kBlurredRatio * reference;
            if (judgeBlur && q.sharpness < blurLimit) {
                amount += past(blurLimit - q.sharpness, 0, blurLimit);
            }
            if (shaken[i] >= kShakenMotion) amount += past(shaken[i], kShakenMotion, kShakenMotion);
        }
        // NaN measures (a file edited by hand) count as the poorest.
        result.push_back(std::isnan(amount) ? kMostExcess * 4 : amount);
    }
    return result;
}

bool measuredQuality(const Reel& reel) {
    for (const auto& [key, points] : reel.points) {
        for (const Observation& o : points) {
            if (!o.quality) return false;
        }
    }
    return true;
}

Stretches usableStretches(const Reel& reel, double allowed) {
    Stretches usable;
    for (const std::string& key : reel.order) {
        auto observed = reel.points.find(key);
        if (observed == reel.points.end() || reel.infos.find(key) == reel.infos.end()) continue;
        const std::vector<Observation>& points = observed->second;
        const std::vector<double> poor = poorness(points);
        if (photoOf(reel, key)) {
            if (!points.empty() && poor.front() <= allowed) usable[key].push_back({0, 1});
            continue;
        }
        const int64_t total = totalOf(reel, key);
        const std::vector<Slice> parts = slices(points, total);
        std::vector<std::pair<int64_t, int64_t>>& stretches = usable[key];
        for (size_t k = 0; k < parts.size(); ++k) {
            if (poor[parts[k].index] > allowed) continue;
            int64_t first = parts[k].first;
            int64_t end = parts[k].end;
            // Short of a poor neighbour by a part of the way to it.
            if (k > 0 && poor[parts[k - 1].index] > allowed) {
                first = std::max(first, frames::fromSeconds(
                                            parts[k].at - kEdgeShare * (parts[k].at - parts[k - 1].at)));
                first = std::min(first, end);
            }
            if (k + 1 < parts.size() && poor[parts[k + 1].index] > allowed) {
                end = std::min(end, frames::fromSeconds(
                                        parts[k].at + kEdgeShare * (parts[k + 1].at - parts[k].at)));
                end = std::max(end, first);
            }
            if (end <= first) continue;
            if (!stretches.empty() && stretches.back().second == first) {
                stretches.back().second = end;
            } else {
                stretches.push_back({first, end});
            }
        }
    }
    return usable;
}

int64_t poorFrames(const Reel& reel, const Plan& plan) {
    int64_t count = 0;
    for (const Shot& shot : plan.shots) {
        auto observed = reel.points.find(shot.asset);
        if (observed == reel.points.end()) continue;
        const std::vector<double> poor = poorness(observed->second);
        if (photoOf(reel, shot.asset)) {
            if (!poor.empty() && poor.front() > 0) count += shot.frames;
            continue;
        }
        for (const Slice& part : slices(observed->second, totalOf(reel, shot.asset))) {
            if (poor[part.index] > 0) {
                count += overlap(shot.start, frames::add(shot.start, shot.frames), part.first,
                                 part.end);
            }
        }
    }
    return count;
}

Guarded cutSkippingPoor(const Reel& reel, int64_t seconds, const std::string& ratio,
                        int64_t rhythm) {
    requireMeasures(reel);
    for (double allowed : ladder(reel)) {
        const Stretches usable = usableStretches(reel, allowed);
        try {
            Plan plan = reel.cut(seconds, ratio, rhythm, &usable);
            const bool poorUsed = poorFrames(reel, plan) > 0;
            return Guarded{std::move(plan), poorUsed};
        } catch (const Failure&) {
            // Not enough at this step: allow a little more.
        }
    }
    Plan plan = reel.cut(seconds, ratio, rhythm);
    const bool poorUsed = poorFrames(reel, plan) > 0;
    return Guarded{std::move(plan), poorUsed};
}

Guarded replaceSkippingPoor(const Reel& reel, const Plan& plan, size_t shot) {
    requireMeasures(reel);
    check(shot < plan.shots.size(), shotOutsidePlan(std::to_string(shot), plan.shots.size()));
    for (double allowed : ladder(reel)) {
        const Stretches usable = usableStretches(reel, allowed);
        std::optional<Shot> found = reel.candidate(plan.shots[shot].frames, plan.shots, &usable);
        if (!found) continue;
        Plan replaced = plan;
        found->caption = plan.shots[shot].caption;
        replaced.shots[shot] = std::move(*found);
        return Guarded{replaced, poorFrames(reel, Plan{"", {replaced.shots[shot]}}) > 0};
    }
    Plan replaced = replaceShot(reel, plan, shot);
    return Guarded{replaced, poorFrames(reel, Plan{"", {replaced.shots[shot]}}) > 0};
}

Guarded steerClearOfPoor(const Reel& reel, Plan plan, const std::vector<size_t>& shots) {
    requireMeasures(reel);
    const Stretches usable = usableStretches(reel, 0);
    bool poorUsed = false;
    for (size_t i : shots) {
        if (i >= plan.shots.size()) continue;
        Shot& shot = plan.shots[i];
        if (poorFrames(reel, Plan{"", {shot}}) == 0) continue;
        auto stretches = usable.find(shot.asset);
        std::optional<int64_t> best;
        if (!photoOf(reel, shot.asset) && stretches != usable.end()) {
            std::vector<std::pair<int64_t, int64_t>> others;
            for (size_t k = 0; k < plan.shots.size(); ++k) {
                const Shot& other = plan.shots[k];
                if (k != i && other.asset == shot.asset) {
                    others.push_back({other.start, frames::add(other.start, other.frames)});
                }
            }
            auto clear = [&](int64_t start) {
                for (const auto& [first, end] : others) {
                    if (overlap(start, start + shot.frames, first, end) > 0) return false;
                }
                return true;
            };
            for (const auto& [first, end] : stretches->second) {
                if (end - first < shot.frames) continue;
                // Where the shot would like to stand, and beside each of the others.
                std::vector<int64_t> tries{shot.start};
                for (const auto& [a, b] : others) {
                    tries.push_back(b);
                    tries.push_back(a - shot.frames);
                }
                for (int64_t start : tries) {
                    start = std::clamp(start, first, end - shot.frames);
                    if (!clear(start)) continue;
                    if (!best || std::llabs(start - shot.start) < std::llabs(*best - shot.start)) {
                        best = start;
                    }
                }
            }
        }
        if (!best) {
            poorUsed = true;
            continue;
        }
        shot.start = *best;
        // Framed on the moment it now shows.
        const std::vector<Observation>& points = reel.points.at(shot.asset);
        const double middle = static_cast<double>(shot.start + shot.frames / 2) / 30.0;
        const Observation* nearest = nullptr;
        for (const Observation& o : points) {
            if (!nearest || std::fabs(o.at - middle) < std::fabs(nearest->at - middle)) nearest = &o;
        }
        if (nearest) {
            shot.focusX = nearest->focusX;
            shot.focusY = nearest->focusY;
        }
    }
    return Guarded{std::move(plan), poorUsed};
}

}  // namespace lumo
