// The shot search: scores every analysed moment of every source and returns the best shot of
// the wanted length that does not collide with the edit.
//
// The novelty of a moment is its smallest signature distance to the moments the edit already
// shows; which moment stands for a used shot (the observation nearest the shot's middle) does not
// depend on the moment being scored, so it is found once per search, not once per moment.

#include <algorithm>
#include <cmath>
#include <limits>

#include "reel/frames.h"
#include "reel/reel.h"

namespace lumo {
namespace {

constexpr double kNoveltyDivisor = 48;
constexpr double kNoveltyWhenUnused = 50;
constexpr double kConfidenceWeight = 12;
constexpr double kDetailCap = 25;
constexpr double kSoundWeight = 40;
constexpr double kSoundCap = 10;
constexpr double kNoveltyWeight = 0.64;
constexpr double kNoveltyCap = 45;
constexpr double kMidGrey = 110;
constexpr double kGreyWeight = 0.1;
constexpr double kDocumentPenalty = 21;
constexpr double kNewSourceBonus = 18;
constexpr double kGainReference = 0.16;
constexpr double kGainThreshold = 0.001;

// Sum of element-wise absolute differences over the common length, divided by 48. Each
// difference is taken exactly (unsigned), so no signature value can overflow it.
double distance(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    const int64_t* x = a.data();
    const int64_t* y = b.data();
    uint64_t sum = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint64_t ux = static_cast<uint64_t>(x[k]);
        const uint64_t uy = static_cast<uint64_t>(y[k]);
        sum += x[k] > y[k] ? ux - uy : uy - ux;
    }
    return static_cast<double>(sum) / kNoveltyDivisor;
}

// The observation whose `at` is nearest `mid`; the earlier one on equal distance.
const Observation& nearest(const std::vector<Observation>& points, double mid) {
    size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < points.size(); ++i) {
        double d = std::fabs(points[i].at - mid);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return points[best];
}

}  // namespace

std::optional<Shot> Reel::candidate(int64_t frames, const std::vector<Shot>& used) const {
    return candidate(frames, used, nullptr);
}

std::optional<Shot> Reel::candidate(int64_t frames, const std::vector<Shot>& used,
                                    const Stretches* usable) const {
    const int64_t half = frames / 2;

    // What each used shot contributes to every moment's novelty: the signature of its source's
    // observation nearest its middle, or a distance of 0 when its source has no observations.
    bool zeroNovelty = false;
    std::vector<const std::vector<int64_t>*> shown;
    shown.reserve(used.size());
    for (const Shot& u : used) {
        auto found = points.find(u.asset);
        if (found == points.end() || found->second.empty()) {
            zeroNovelty = true;
            break;
        }
        double mid = static_cast<double>(frames::add(u.start, u.frames / 2)) / kFramesPerSecond;
        const std::vector<int64_t>* signature = &nearest(found->second, mid).signature;
        if (std::find(shown.begin(), shown.end(), signature) == shown.end()) {
            shown.push_back(signature);
        }
    }

    double best = -std::numeric_limits<double>::infinity();
    std::optional<Shot> winner;
    double winnerRms = 0;
    std::vector<const Shot*> mine;

    for (const std::string& key : order) {
        auto info = infos.find(key);
        auto observed = points.find(key);
        if (info == infos.end() || observed == points.end()) continue;
        const bool still = info->second.still;
        const int64_t total = still ? 0 : frames::fromSeconds(info->second.seconds);

        mine.clear();
        for (const Shot& u : used) {
            if (u.asset == key) mine.push_back(&u);
        }
        if (still && !mine.empty()) continue;
        if (!still && total < frames) continue;
        const std::vector<std::pair<int64_t, int64_t>>* stretches = nullptr;
        if (usable) {
            auto allowed = usable->find(key);
            if (allowed == usable->end()) continue;
            stretches = &allowed->second;
        }

        for (const Observation& o : observed->second) {
            int64_t start = 0;
            if (!still) {
                start = frames::subtract(frames::fromSeconds(o.at), half);
                start = std::min(start, total - frames);
                start = std::max<int64_t>(start, 0);
            }
            if (stretches) {
                // The moment must lie in a usable stretch long enough for the shot, and the shot
                // is kept inside it.
                const int64_t moment =
                    still ? 0 : std::min(frames::fromSeconds(o.at), total - 1);
                bool fits = false;
                for (const auto& [first, end] : *stretches) {
                    if (moment < first || moment >= end) continue;
                    if (still) {
                        fits = true;
                    } else if (end - first >= frames) {
                        start = std::clamp(start, first, end - frames);
                        fits = true;
                    }
                    break;
                }
                if (!fits) continue;
            }
            const int64_t end = frames::add(start, frames);
            bool collides = false;
            for (const Shot* u : mine) {
                if (start < frames::add(u->start, u->frames) && u->start < end) {
                    collides = true;
                    break;
                }
            }
            if (collides) continue;

            double novelty = kNoveltyWhenUnused;
            if (!used.empty()) {
                novelty = std::numeric_limits<double>::infinity();
                if (zeroNovelty) {
                    novelty = 0;
                } else {
                    for (const std::vector<int64_t>* signature : shown) {
                        novelty = std::min(novelty, distance(o.signature, *signature));
                        if (novelty == 0) break;
                    }
                }
            }

            double score = (kConfidenceWeight * static_cast<double>(o.confidence) +
                            std::min(o.detail, kDetailCap)) +
                           std::min(kSoundWeight * o.rms, kSoundCap) +
                           kNoveltyWeight * std::min(novelty, kNoveltyCap) -
                           kGreyWeight * std::fabs(kMidGrey - o.luma);
            if (o.label == "document") score = score - kDocumentPenalty;
            if (mine.empty()) score = score + kNewSourceBonus;

            if (score > best) {
                best = score;
                winner = Shot{key, start, frames, o.focusX, o.focusY, 1.0, "", ""};
                winnerRms = o.rms;
            }
        }
    }

    if (winner && winnerRms > kGainThreshold) {
        winner->gain = std::min(kGainReference / winnerRms, 1.0);
    }
    return winner;
}

}  // namespace lumo
