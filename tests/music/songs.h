#pragma once
// Generated music with known beats, for the beat and mix tests: a drum kit (kick on every beat,
// snare on the second and fourth, a closed hat on the eighths) with a melody over it whose notes
// fall on eighths and last one to three of them, after an optional near-silent intro. Written as
// WAV by writeWave and turned into other formats by the ffmpeg command.

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::testing {

struct Tempo {
    double from = 0;  // seconds into the music (after the intro) where this tempo begins
    double bpm = 120;
};

struct Song {
    std::vector<Tempo> tempos{{0, 120}};
    double seconds = 30;        // length of the music after the intro
    double intro = 0;           // seconds of near-silence before the first beat
    double introLevel = 0.002;  // amplitude of the intro's hiss
    double level = 0.5;         // peak amplitude of the kick
    double melody = 0.25;       // amplitude of the melody
    unsigned seed = 1;
};

struct Rendered {
    std::vector<float> mono;    // at `rate`
    std::vector<double> beats;  // the true beat times in seconds
    int rate = 48000;
};

Rendered synthesize(const Song& song, int rate = 48000);

// A 16-bit stereo WAV with the samples (clipped to ±1) on both channels.
void writeWave(const std::string& path, const std::vector<float>& mono, int rate);

// The beat F-measure of `found` against `truth` at ±tolerance seconds (each true beat matched at
// most once).
double fMeasure(const std::vector<double>& found, const std::vector<double>& truth,
                double tolerance = 0.07);

// The median signed distance (seconds) from each found beat to its nearest true beat, of those
// within ±reach: how far the true beats lie after the found ones (NaN when none lie that near).
// `truth` is increasing.
double medianLead(const std::vector<double>& found, const std::vector<double>& truth,
                  double reach = 0.07);

// The times within [from, to].
std::vector<double> within(const std::vector<double>& times, double from, double to);

}  // namespace lumo::testing
