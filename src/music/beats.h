#pragma once
// The beats of a music track: beat times, tempo, bar lines and meter, a confidence that the
// music has a beat at all, and the point where the movie starts in it (the first beat after any
// silent or near-silent intro; where a loud intro plays before the beat sets in, its start).
//
// How they are found (all over the whole track, not causally):
// - onsets: the positive spectral flux of a log-frequency (six bands per octave, 30 Hz up),
//   log-magnitude spectrogram in 10 ms steps, summed over all bands and, kept apart, over the
//   bands below 150 Hz (kick drum and bass), each with its local mean taken away;
// - tempo: the periodicity of the whole onset function, its autocorrelation summed over the
//   first four multiples of each candidate period from 60 to 200 BPM (a comb, which a period
//   4/3 or 3/2 off the true one does not fill) under a broad prior around 120 BPM (a period
//   that a riff grouped in threes over a binary pulse fills, with the periods at 2/3 and 4/3 of
//   it filled nearly as well, gives way to the binary beat), then
//   followed window by window within the same metrical level, so that drift and a change of
//   tempo are followed;
// - beats: the chain of onset peaks that best keeps the local period (dynamic programming);
//   where the kick drum's onsets (under 120 Hz) fall between the chain's beats over a stretch
//   of some bars, the chain sits on the off-beat there and moves by half a beat; half the comb's
//   period is taken when its odd multiples repeat nearly as well as its even ones (fast songs);
//   the chain holds its beat through bars whose accents push ahead of it or fall between its
//   beats, and each beat is given where its sound begins (the onset function rises some 20 ms
//   earlier);
// - bar lines: beats grouped by four or by three, whichever the beat-by-beat accents (low-band
//   onsets and the change of the spectrum's shape under 1.5 kHz, two beats before against two
//   after) single out better, at the phase they stand out most; the bars begin on the music's
//   first beat unless another stands out clearly;
// - confidence: how much of the onset function's energy repeats at the beat period (its
//   normalised autocorrelation), mapped to 0 … 1: clicks and steady songs score high,
//   speech, noise, ambient music and silence low. Below kSteadyBeat the beats are not to be
//   cut on (steady()).
// Thread-safety: plain functions over values; they block while working.
// Cancellation: `stop` is checked every few thousand analysis steps.

#include <stop_token>
#include <vector>

#include "music/track.h"

namespace lumo::music {

// A music file whose every sample lies below −60 dBFS has nothing audible in it.
using sentences::kSilentMusic;  // music/sentences.h
inline constexpr double kSilentPeak = 0.001;  // −60 dBFS
// Music whose beat is too weak to cut on is laid under a cut made without it; this says so.
using sentences::kUnsteadyBeat;

struct Beats {
    double tempo = 0;               // beats per minute (0 when none were found)
    double confidence = 0;          // 0 … 1: how clearly the music has a steady beat
    double start = 0;               // seconds into the track where the movie starts in it
    std::vector<double> times;      // beat times in seconds, increasing
    std::vector<double> downbeats;  // the beats that begin a bar, increasing
    int meter = 0;                  // beats per bar (4 or 3; 0 without beats)
};

// The confidence a beat must reach to be cut on. Chosen on the evaluation set of real songs
// (bench/music/real: the eight songs score 0.35 to 1.0) against sound without a beat (spoken
// text by espeak-ng 0.07; noise, an ambient pad and babble 0.0): about the middle of that gap.
inline constexpr double kSteadyBeat = 0.2;

// Whether `beats` are clear enough to move cuts onto them.
inline bool steady(const Beats& beats) {
    return beats.confidence >= kSteadyBeat && beats.times.size() >= 4;
}

// The beats of a mono signal at `rate` samples per second. A silent signal (nothing above
// kSilentPeak) has none, and its start is 0.
Beats findBeats(const std::vector<float>& mono, int rate, std::stop_token stop = {});

// The beats of a track (decoded with Track::mono). Refuses a track with nothing audible in it
// with kSilentMusic.
Beats beatsOf(const Track& track, std::stop_token stop = {});

}  // namespace lumo::music
