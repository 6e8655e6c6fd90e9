#pragma once
// The beats of a music track: beat times, tempo and a confidence (aubio's beat tracker over the
// whole track), and the point where the music really starts (the first strong onset, after any
// silent or near-silent intro).
//
// aubio's tracker follows the music causally, so it needs a few beats before its first answer;
// the steady grid it settles on is carried back to the music's start, so that a movie starting
// there has beats from its first frame. Onsets (for the start) are found on a second thread while
// the tracker runs.
// Thread-safety: plain functions over values; they block while working.
// Cancellation: `stop` is checked every few thousand analysis steps.

#include <stop_token>
#include <vector>

#include "music/track.h"

namespace lumo::music {

struct Beats {
    double tempo = 0;           // beats per minute (0 when none were found)
    double confidence = 0;      // aubio's confidence in the tempo, 0 … 1
    double start = 0;           // seconds into the track where the music starts
    std::vector<double> times;  // beat times in seconds, increasing
};

// The beats of a mono signal at `rate` samples per second.
Beats findBeats(const std::vector<float>& mono, int rate, std::stop_token stop = {});

// The beats of a track (decoded with Track::mono).
Beats beatsOf(const Track& track, std::stop_token stop = {});

}  // namespace lumo::music
