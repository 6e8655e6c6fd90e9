// Beats of generated songs with known beats: steady tempos from 80 to 150 BPM with a melody over
// the drums, after a near-silent intro, and one song whose tempo changes halfway.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "music/beats.h"
#include "music/songs.h"
#include "support/fixtures.h"

namespace lumo::music {
namespace {

using testing::fMeasure;
using testing::Song;
using testing::synthesize;

// The signal at the analysis rate, as Track::mono gives it (runs of 48 kHz samples averaged).
std::vector<float> atAnalysisRate(const std::vector<float>& at48k) {
    constexpr size_t kFactor = 48000 / kAnalysisRate;
    std::vector<float> out(at48k.size() / kFactor, 0.0f);
    for (size_t i = 0; i < out.size() * kFactor; ++i) out[i / kFactor] += at48k[i] / kFactor;
    return out;
}

struct SteadyCase {
    double bpm;
    double intro;
};

class SteadyBeats : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyBeats, FoundWithinSeventyMilliseconds) {
    const SteadyCase c = GetParam();
    Song song;
    song.tempos = {{0, c.bpm}};
    song.seconds = 40;
    song.intro = c.intro;
    song.seed = static_cast<unsigned>(c.bpm);
    const auto rendered = synthesize(song);
    const Beats beats = findBeats(atAnalysisRate(rendered.mono), kAnalysisRate);
    const double f = fMeasure(beats.times, rendered.beats);
    std::printf("tempo %.0f BPM: F = %.3f, tempo found %.1f, confidence %.2f, start %.3f s\n",
                c.bpm, f, beats.tempo, beats.confidence, beats.start);
    EXPECT_GE(f, 0.9);
    EXPECT_NEAR(beats.tempo, c.bpm, c.bpm * 0.03);
    // The music starts with its first beat, after the intro.
    EXPECT_NEAR(beats.start, rendered.beats.front(), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Tempos, SteadyBeats,
                         ::testing::Values(SteadyCase{80, 0}, SteadyCase{100, 2.5},
                                           SteadyCase{120, 0}, SteadyCase{128, 1.2},
                                           SteadyCase{150, 3}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.bpm)) + "bpm";
                         });

TEST(Beats, FollowATempoChange) {
    Song song;
    song.tempos = {{0, 100}, {20, 130}};
    song.seconds = 40;
    song.intro = 1;
    const auto rendered = synthesize(song);
    const Beats beats = findBeats(atAnalysisRate(rendered.mono), kAnalysisRate);
    const double f = fMeasure(beats.times, rendered.beats);
    std::printf("tempo 100 → 130 BPM: F = %.3f, tempo found %.1f\n", f, beats.tempo);
    // A causal tracker needs a few beats to follow the change; most beats are still found.
    EXPECT_GE(f, 0.75);
}

TEST(Beats, SilenceHasNone) {
    const std::vector<float> silence(kAnalysisRate * 10, 0.0f);
    const Beats beats = findBeats(silence, kAnalysisRate);
    EXPECT_TRUE(beats.times.empty());
    EXPECT_EQ(beats.tempo, 0);
    EXPECT_EQ(beats.start, 0);
    EXPECT_TRUE(findBeats({}, kAnalysisRate).times.empty());
}

// A loud intro is music: the start is its first onset, not the first drum.
TEST(Beats, StartSkipsOnlyQuietIntros) {
    for (const auto& [introLevel, expectIntroSkipped] :
         std::vector<std::pair<double, bool>>{{0.0, true}, {0.003, true}, {0.3, false}}) {
        SCOPED_TRACE(introLevel);
        Song song;
        song.seconds = 20;
        song.intro = 2;
        song.introLevel = introLevel;
        const auto rendered = synthesize(song);
        const Beats beats = findBeats(atAnalysisRate(rendered.mono), kAnalysisRate);
        if (expectIntroSkipped) {
            EXPECT_NEAR(beats.start, 2.0, 0.05);
        } else {
            EXPECT_LT(beats.start, 0.5);
        }
    }
}

}  // namespace
}  // namespace lumo::music
