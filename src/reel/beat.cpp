#include "reel/beat.h"

#include <algorithm>
#include <cmath>

#include "reel/frames.h"

namespace lumo {

namespace {

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Whether `shot` (index `self` of `shots`) lies inside its own footage, clear of the other shots
// of the same video.
bool fits(const std::vector<Shot>& shots, size_t self, const std::map<std::string, Info>& infos) {
    const Shot& shot = shots[self];
    const auto info = infos.find(shot.asset);
    if (info == infos.end()) return false;
    if (info->second.still) return shot.start == 0;
    if (shot.start < 0 || frames::add(shot.start, shot.frames) > frames::fromSeconds(info->second.seconds)) {
        return false;
    }
    for (size_t i = 0; i < shots.size(); ++i) {
        const Shot& other = shots[i];
        if (i == self || other.asset != shot.asset) continue;
        if (shot.start < other.start + other.frames && other.start < shot.start + shot.frames) {
            return false;
        }
    }
    return true;
}

bool isStill(const std::map<std::string, Info>& infos, const std::string& asset) {
    const auto info = infos.find(asset);
    return info != infos.end() && info->second.still;
}

}  // namespace

std::vector<double> beatPoints(const std::vector<double>& beats, double start, int64_t rhythm,
                               const std::vector<double>& downbeats) {
    if (beats.size() < 2) return {};
    std::vector<double> gaps;
    for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    const double period = median(gaps);
    // The beat that begins the first bar: the first bar line, or (without them) the beat nearest
    // the music's start.
    size_t first = 0;
    if (!downbeats.empty()) {
        while (first + 1 < beats.size() && beats[first] < downbeats.front() - 1e-6) ++first;
    } else {
        for (size_t i = 1; i < beats.size(); ++i) {
            if (std::fabs(beats[i] - start) < std::fabs(beats[first] - start)) first = i;
        }
    }
    std::vector<double> points;
    if (rhythm <= 0 && downbeats.size() >= 2) {
        std::vector<double> bars;
        for (size_t i = 1; i < downbeats.size(); ++i) bars.push_back(downbeats[i] - downbeats[i - 1]);
        if (median(bars) <= kLongestBar) {
            for (double at : downbeats) {
                if (at - start > 0) points.push_back(at - start);
            }
            return points;
        }
    }
    size_t unit = 2;
    if (rhythm >= 2) unit = 1;
    if (rhythm <= 0 && downbeats.empty() && 4 * period <= kLongestBar) unit = 4;
    // Every unit-th beat from the first bar's, also before it (a bar line found a little after
    // the music's start).
    for (size_t i = first % unit; i < beats.size(); i += unit) {
        if (beats[i] - start > 0) points.push_back(beats[i] - start);
    }
    return points;
}

Plan onBeat(Plan plan, const std::map<std::string, Info>& infos, const std::vector<double>& points) {
    std::vector<Shot>& shots = plan.shots;
    if (points.empty() || shots.size() < 2) return plan;
    int64_t boundary = 0;
    for (size_t k = 1; k < shots.size(); ++k) {
        boundary += shots[k - 1].frames;
        const double at = static_cast<double>(boundary) / kFramesPerSecond;
        // The nearest cut point, if it lies within half the distance between the cut points
        // around it (the movie's start counts as the one before the first).
        const size_t count = points.size();
        size_t j = static_cast<size_t>(std::lower_bound(points.begin(), points.end(), at) - points.begin());
        if (j == count || (j > 0 && at - points[j - 1] <= points[j] - at)) --j;
        const double previous = j > 0 ? points[j - 1] : 0.0;
        double gap = 0;
        if (points[j] > at) {
            gap = points[j] - previous;
        } else {
            gap = j + 1 < count ? points[j + 1] - points[j] : points[j] - previous;
        }
        if (std::fabs(points[j] - at) > gap / 2 + 1e-9) continue;
        const double nearestPoint = points[j];
        const int64_t target = std::llround(nearestPoint * kFramesPerSecond);
        const int64_t move = target - boundary;
        if (move == 0) continue;

        // The shot before the boundary takes or gives the frames at its end, or else at its
        // start; the shot after it at its start, or else at its end. The first arrangement that
        // keeps every rule is taken.
        Shot& before = shots[k - 1];
        Shot& next = shots[k];
        const Shot keptBefore = before;
        const Shot keptNext = next;
        const bool lengthsOk =
            (keptBefore.frames + move >= kShortestBeatShot || move > 0) &&
            (keptNext.frames - move >= kShortestBeatShot || move < 0);
        bool moved = false;
        for (int way = 0; way < 4 && lengthsOk && !moved; ++way) {
            const bool beforeAtStart = way & 1;
            const bool nextAtEnd = way & 2;
            before = keptBefore;
            next = keptNext;
            before.frames += move;
            next.frames -= move;
            if (!isStill(infos, before.asset) && beforeAtStart) before.start -= move;
            if (!isStill(infos, next.asset) && !nextAtEnd) next.start += move;
            moved = fits(shots, k - 1, infos) && fits(shots, k, infos);
        }
        if (!moved) {
            before = keptBefore;
            next = keptNext;
            continue;
        }
        boundary = target;
    }
    return plan;
}

}  // namespace lumo
