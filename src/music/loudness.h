#pragma once
// Loudness of stereo sound after EBU R128 (libebur128): integrated loudness in LUFS and true
// peak in dBTP, and a normaliser that brings a track to a target loudness under a true-peak
// ceiling (a look-ahead limiter takes the few peaks that would pass it).
// Thread-safety: plain functions over values; they block while measuring.

#include <vector>

namespace lumo::music {

struct Loudness {
    double integrated = -70;  // LUFS; -70 (the gate) or lower for silence
    double truePeak = -100;   // dBTP over both channels
};

// `samples`: interleaved stereo floats at `rate`, full scale ±1. libebur128's integrated
// loudness and true peak.
Loudness measure(const std::vector<float>& samples, int rate);

// The integrated loudness alone (libebur128), and the true peak in dBTP by 4× oversampling
// (a windowed-sinc interpolator, as EBU R128's true-peak meter; several times faster than
// libebur128's, within a tenth of a dB of it).
double integratedLoudness(const std::vector<float>& samples, int rate);
double truePeak(const std::vector<float>& samples);

// Scales `samples` in place to `targetLufs` integrated with a true peak at most `ceilingDbtp`.
// Silence (nothing above the gate) is left as it is. Returns the loudness reached.
Loudness normalise(std::vector<float>& samples, int rate, double targetLufs, double ceilingDbtp);

}  // namespace lumo::music
