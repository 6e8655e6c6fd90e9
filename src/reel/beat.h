#pragma once
// Cutting on the beat: after the automatic cut has chosen and filled its shots, each boundary
// between two shots moves to the nearest cut point of the music, where it can.
//
// The movie starts where the music starts, so a cut point is a beat time less the music's start.
// The rhythm decides which beats are cut points: every beat for 2 ("紧凑"), every second beat for
// 1 ("自然", counted from a bar line, so the cuts fall on a bar's first and middle beats), the
// bar lines for 0 ("舒缓") where a bar lasts at most kLongestBar seconds (every second beat from a
// bar line otherwise). Without bar lines, bars of four are counted from the beat at the music's
// start.
//
// A boundary moves only when the move keeps every rule of the cut: the total length (a move
// lengthens one shot by what it takes from the next), each video shot inside its source and
// clear of the other shots of its source, a photo at any length, the shot order, and no shot
// shorter than 1 s (30 frames; a shot the cut left shorter may only grow). Otherwise it stays.
// Thread-safety: plain functions over values; they never block.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/records.h"

namespace lumo {

inline constexpr double kLongestBar = 3.2;
inline constexpr int64_t kShortestBeatShot = 30;

// The cut points, in seconds from the music's start (which is the movie's start), of a music
// whose beats are `beats` (seconds into the music, increasing), whose bar lines are `downbeats`
// (a subset of `beats`; none: unknown) and which starts at `start`.
std::vector<double> beatPoints(const std::vector<double>& beats, double start, int64_t rhythm,
                               const std::vector<double>& downbeats = {});

// `plan` with each boundary between two shots moved to its nearest cut point (within half the
// distance between cut points), boundary by boundary from the first; `infos` holds the facts of
// every shot's source. Shots keep their asset, focus, gain and caption.
Plan onBeat(Plan plan, const std::map<std::string, Info>& infos, const std::vector<double>& points);

}  // namespace lumo
