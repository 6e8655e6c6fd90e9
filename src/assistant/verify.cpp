// The strict check of a proposed plan against the job that asked for it. The rules run in a fixed
// order and the first broken one decides the message; the plan is never altered.

#include <cmath>

#include "assistant/sentences.h"
#include "assistant/text.h"
#include "assistant/zephra.h"

namespace lumo {

namespace {

constexpr int64_t kMostShots = 24;
constexpr int64_t kFewestFrames = 6;    // 0.2 s
constexpr int64_t kMostFrames = 1350;   // 45 s
constexpr int64_t kLatestStart = 5400;  // 180 s, the longest source admitted
constexpr int64_t kMostCaptionScalars = 24;

bool unit(double value) {
    return value >= 0.0 && value <= 1.0;
}  // NaN fails both tests

bool shotInRange(const Shot& shot, int64_t sources) {
    // The key of one of the job's files, in its canonical text (source/sources.h).
    if (!Sources::positionOf(shot.asset, static_cast<size_t>(sources))) return false;
    if (shot.frames < kFewestFrames || shot.frames > kMostFrames) return false;
    if (shot.start < 0 || shot.start > kLatestStart) return false;
    if (!unit(shot.focusX) || !unit(shot.focusY) || !unit(shot.gain)) return false;
    const std::optional<int64_t> length = text::scalars(shot.caption);
    if (!length || *length > kMostCaptionScalars) return false;
    return !text::hasLineBreak(shot.caption);
}

// All seven fields equal: numbers by value (NaN is never equal), texts as Unicode text.
bool unchanged(const Shot& a, const Shot& b) {
    return text::same(a.asset, b.asset) && a.start == b.start && a.frames == b.frames &&
           a.focusX == b.focusX && a.focusY == b.focusY && a.gain == b.gain &&
           text::same(a.caption, b.caption);
}

}  // namespace

void ZephraJob::verify(const Plan& plan) const {
    const auto count = static_cast<int64_t>(plan.shots.size());
    check(text::same(plan.ratio, ratio) && count >= 1 && count <= kMostShots,
          sentences::kCloudBadRatioOrShots);

    const auto sources = static_cast<int64_t>(files.size());
    for (const Shot& shot : plan.shots)
        check(shotInRange(shot, sources), sentences::kCloudShotOutOfBounds);

    check(totalFrames(plan) == frames, sentences::kCloudChangedLength);

    if (!previous) return;

    check(target.has_value() && *target >= 0 &&
              *target < static_cast<int64_t>(previous->shots.size()) &&
              previous->shots.size() == plan.shots.size() &&
              text::same(previous->ratio, plan.ratio),
          sentences::kCloudChangedStructure);

    for (size_t i = 0; i < plan.shots.size(); ++i) {
        const Shot& old = previous->shots[i];
        const Shot& now = plan.shots[i];
        check(now.frames == old.frames, sentences::kCloudChangedShotLength);
        const bool isTarget = static_cast<int64_t>(i) == *target;
        check(unchanged(old, now) != isTarget, sentences::kCloudChangedOutsideTarget);
    }
}

}  // namespace lumo
