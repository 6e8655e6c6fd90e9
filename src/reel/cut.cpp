// The automatic cut: a choosing pass that asks the shot search for shots of about the rhythm's
// length until the target is nearly covered, then a filling pass that puts the shots in source
// order and grows them into the free footage around them (photos share the remainder) until the
// total is exact.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "reel/fill.h"
#include "reel/frames.h"
#include "reel/reel.h"
#include "reel/sentences.h"

namespace lumo {
namespace {

constexpr int64_t kShortestShot = 24;
constexpr int64_t kLengthStep = 8;
constexpr size_t kMostShots = 24;
using sentences::kNotEnoughFootage;

int64_t baseLength(int64_t rhythm) {
    switch (rhythm) {
        case 0:
            return 145;
        case 1:
            return 96;
        case 2:
            return 62;
        default:
            throw Failure(sentences::kBadRhythm);
    }
}

// The integer value of a source key, which must be plain decimal digits.
int64_t keyValue(const std::string& key) {
    int64_t value = 0;
    const char* first = key.data();
    const char* last = first + key.size();
    bool digits = !key.empty() &&
                  std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto [end, error] = std::from_chars(first, last, value);
    if (!digits || error != std::errc() || end != last) {
        throw Failure(sentences::keyNotDecimal(key));
    }
    return value;
}

// The stretch of `usable` that holds `shot`, or the whole source when there is no guard.
std::pair<int64_t, int64_t> holding(const Stretches* usable, const Shot& shot, int64_t total) {
    if (!usable) return {0, total};
    auto found = usable->find(shot.asset);
    if (found == usable->end()) return {shot.start, shot.start + shot.frames};
    for (const auto& [first, end] : found->second) {
        if (first <= shot.start && shot.start + shot.frames <= end) return {first, end};
    }
    return {shot.start, shot.start + shot.frames};
}

}  // namespace

int64_t fillShots(std::vector<Shot>& shots, int64_t remaining,
                  const std::map<std::string, Info>& infos) {
    return fillShots(shots, remaining, infos, nullptr);
}

int64_t fillShots(std::vector<Shot>& shots, int64_t remaining,
                  const std::map<std::string, Info>& infos, const Stretches* usable) {
    for (size_t i = 0; i < shots.size(); ++i) {
        if (remaining <= 0) break;
        const Shot s = shots[i];
        const Info& info = infos.at(s.asset);
        int64_t lower = 0;
        if (i > 0 && shots[i - 1].asset == s.asset)
            lower = shots[i - 1].start + shots[i - 1].frames;
        int64_t upper = frames::fromSeconds(info.seconds);
        if (i + 1 < shots.size() && shots[i + 1].asset == s.asset) upper = shots[i + 1].start;
        if (usable && !info.still) {
            const auto [first, end] = holding(usable, s, upper);
            lower = std::max(lower, first);
            upper = std::min(upper, end);
        }

        int64_t after = 0;
        if (info.still) {
            int64_t stills = 0;
            for (size_t j = i; j < shots.size(); ++j) {
                if (infos.at(shots[j].asset).still) ++stills;
            }
            after = remaining / std::max<int64_t>(stills, 1);
        } else {
            after = std::min(upper - s.start - s.frames, remaining);
        }
        const int64_t before = std::min(s.start - lower, remaining - after);
        shots[i] = Shot{
            s.asset, s.start - before, s.frames + before + after, s.focusX, s.focusY, s.gain, "",
            s.motion};
        remaining = remaining - before - after;
    }
    return remaining;
}

Plan Reel::cut(int64_t seconds, const std::string& ratio, int64_t rhythm) const {
    return cut(seconds, ratio, rhythm, nullptr);
}

Plan Reel::cut(int64_t seconds, const std::string& ratio, int64_t rhythm,
               const Stretches* usable) const {
    const int64_t base = baseLength(rhythm);
    for (const std::string& key : order) keyValue(key);

    int64_t total = 0;
    // A length whose frame count does not fit 64 bits cannot be filled by any reel.
    check(!__builtin_mul_overflow(seconds, kFramesPerSecond, &total), kNotEnoughFootage);
    int64_t remaining = total;
    std::vector<Shot> shots;

    // Choosing pass.
    while (remaining > 0) {
        int64_t count = static_cast<int64_t>(
            std::round(static_cast<double>(remaining) / static_cast<double>(base)));
        if (count < 2) count = 1;
        const int64_t target = remaining / count;
        if (target < kShortestShot) break;
        std::optional<Shot> found;
        for (int64_t length = target; length >= kShortestShot; length -= kLengthStep) {
            found = candidate(length, shots, usable);
            if (found) break;
        }
        if (!found) break;
        remaining -= found->frames;
        shots.push_back(std::move(*found));
        if (remaining <= 0 || shots.size() >= kMostShots) break;
    }

    // Ordering: by source number, then by position in the source.
    std::stable_sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
        int64_t ka = keyValue(a.asset);
        int64_t kb = keyValue(b.asset);
        if (ka != kb) return ka < kb;
        return a.start < b.start;
    });

    remaining = fillShots(shots, remaining, infos, usable);
    check(remaining == 0, kNotEnoughFootage);
    return Plan{ratio, std::move(shots)};
}

}  // namespace lumo
