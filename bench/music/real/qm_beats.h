#pragma once
// Queen Mary's beat tracker from Debian's libqm-dsp, for comparison on the real-song bench.

#include <vector>

#include "music/beats.h"

namespace lumo::bench {

// Beats, tempo and bar lines (`meter` beats to the bar, as that tracker must be told) of a mono
// signal at `rate`; confidence 1 and start at the first beat (that tracker gives neither).
music::Beats qmBeats(const std::vector<float>& mono, int rate, int meter);

}  // namespace lumo::bench
