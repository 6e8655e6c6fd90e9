#pragma once
// The quality guard: footage a person would throw away — near-black or blown-out moments, blurred
// ones (sharpness far below the source's own sharp moments) and shaken ones (the camera moving
// fast between nearby frames) — is kept out of a cut while enough good footage exists. When
// there is not enough, the cut takes the least poor of it, step by step, and says that it did.
//
// Every moment gets a poorness: 0 for a good one, otherwise 1 or more for each way it is poor,
// growing with how far past the limit it lies. A moment stands for the stretch of its source
// between the midpoints to its neighbouring moments; the guarded searches (Reel::cut and
// Reel::candidate with Stretches) take shots only from, and grow them only within, stretches
// whose moments are poor by at most the allowed amount.
//
// Thread-safety: pure functions over values; never block.

#include <cstdint>
#include <string>
#include <vector>

#include "records/records.h"
#include "reel/reel.h"
#include "reel/sentences.h"

namespace lumo {

// What counts as poor.
inline constexpr double kDarkShare = 0.85;     // this share of near-black pixels or more
inline constexpr double kBlownShare = 0.6;     // this share of blown-out pixels or more
inline constexpr double kBlurredRatio = 0.3;   // sharpness below this part of the source's sharp
inline constexpr double kLeastSharpness = 20;  // a source whose sharp moments are below this is
                                               // flat, not blurred: it is not judged for blur
inline constexpr double kShakenMotion = 0.015; // a width's 1.5 % per 1/30 s or more

// Said when the guard had to take some poor footage, and its refusal of a reel without the
// measures (reel/sentences.h).
using sentences::kNoQualityMeasures;
using sentences::kPoorFootageUsed;

// The poorness of each of a source's moments (in order), judged against that source's own
// moments. Observations without quality measures count as good.
std::vector<double> poorness(const std::vector<Observation>& points);

// Whether every observation of the reel carries the quality measures.
bool measuredQuality(const Reel& reel);

// The stretches of every analysed source whose moments are poor by at most `allowed`.
Stretches usableStretches(const Reel& reel, double allowed);

// How many of a plan's frames come from poor footage (poorness above 0).
int64_t poorFrames(const Reel& reel, const Plan& plan);

struct Guarded {
    Plan plan;
    bool poorUsed = false;  // the plan takes some poor footage (there was not enough good)
};

// Reel::cut kept to good footage, relaxed step by step toward the least poor when the good does
// not suffice (at the last step: all footage, the plain cut). Fails only as Reel::cut fails.
// A reel without quality measures fails with kNoQualityMeasures.
Guarded cutSkippingPoor(const Reel& reel, int64_t seconds, const std::string& ratio,
                        int64_t rhythm);

// replaceShot kept to good footage in the same way.
Guarded replaceSkippingPoor(const Reel& reel, const Plan& plan, size_t shot);

// A plan made elsewhere (the cloud assistant's) with each of `shots` that takes poor footage
// moved, within its own source, to the nearest stretch of good footage that holds it without
// touching the plan's other shots of that source; a shot with no such place stays and counts as
// poor footage used.
Guarded steerClearOfPoor(const Reel& reel, Plan plan, const std::vector<size_t>& shots);

}  // namespace lumo
