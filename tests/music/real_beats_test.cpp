// The beats of music shaped like real songs and of sound without a beat: accents on the
// off-beat over a kick on the beat (throughout, and from halfway on), stabs pushing a sixteenth
// ahead of the beat for some bars, beats timed on the sound, fast songs (one with a riff in
// threes), a waltz, a click track, and speech, noise, an ambient pad and silence, which must
// score below the confidence the cut needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "music/beats.h"
#include "music/songs.h"
#include "records/errors.h"
#include "support/fixtures.h"

namespace lumo::music {
namespace {

using testing::fMeasure;
using testing::medianLead;
using testing::within;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = kAnalysisRate;

void kick(std::vector<float>& out, double at, double level) {
    const auto first = static_cast<size_t>(at * kRate);
    double phase = 0;
    for (size_t i = 0; i < static_cast<size_t>(0.2 * kRate) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2 * kPi * (50 + 100 * std::exp(-t / 0.03)) / kRate;
        out[first + i] += static_cast<float>(level * std::exp(-t / 0.08) * std::sin(phase));
    }
}

// A bright chord stab (three high partials with a noise attack).
void stab(std::vector<float>& out, double at, double level, std::mt19937& random) {
    std::uniform_real_distribution<double> noise(-1, 1);
    const auto first = static_cast<size_t>(at * kRate);
    for (size_t i = 0; i < static_cast<size_t>(0.12 * kRate) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (double f : {880.0, 1108.7, 1318.5}) v += std::sin(2 * kPi * f * t);
        v = v / 3 + 0.5 * noise(random) * std::exp(-t / 0.01);
        out[first + i] += static_cast<float>(level * std::exp(-t / 0.05) * v);
    }
}

void click(std::vector<float>& out, double at, double level) {
    const auto first = static_cast<size_t>(at * kRate);
    for (size_t i = 0; i < static_cast<size_t>(0.01 * kRate) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        out[first + i] +=
            static_cast<float>(level * std::exp(-t / 0.002) * std::sin(2 * kPi * 2000 * t));
    }
}

std::vector<double> grid(double bpm, double first, double seconds) {
    std::vector<double> beats;
    for (double at = first; at < seconds - 0.1; at += 60 / bpm) beats.push_back(at);
    return beats;
}

struct Made {
    std::vector<float> mono;
    std::vector<double> beats;
    std::vector<double> bars;
};

// Kick on every beat, loud stabs on every off-beat (twice the kick's level): the accents of the
// whole band fall between the beats.
Made syncopated(double bpm, double seconds) {
    Made made;
    made.mono.assign(static_cast<size_t>(seconds * kRate), 0.0f);
    made.beats = grid(bpm, 0.5, seconds);
    std::mt19937 random(3);
    for (double b : made.beats) {
        kick(made.mono, b, 0.35);
        stab(made.mono, b + 30 / bpm, 0.5, random);
    }
    return made;
}

// A band in `meter`: the bar's first beat has a deep kick and a change of chord, the others a
// light tick and the same chord held.
Made barred(double bpm, int meter, double seconds) {
    Made made;
    made.mono.assign(static_cast<size_t>(seconds * kRate), 0.0f);
    made.beats = grid(bpm, 0.5, seconds);
    static const double roots[] = {220.0, 174.6, 196.0, 146.8};
    std::mt19937 random(5);
    for (size_t i = 0; i < made.beats.size(); ++i) {
        const double at = made.beats[i];
        const bool first = i % static_cast<size_t>(meter) == 0;
        if (first) made.bars.push_back(at);
        kick(made.mono, at, first ? 0.5 : 0.15);
        stab(made.mono, at, 0.08, random);
        if (first) {
            const double root = roots[(i / static_cast<size_t>(meter)) % 4];
            const double length = meter * 60 / bpm;
            const auto from = static_cast<size_t>(at * kRate);
            for (size_t k = 0;
                 k < static_cast<size_t>(length * kRate) && from + k < made.mono.size(); ++k) {
                const double t = static_cast<double>(k) / kRate;
                double v = 0;
                for (double ratio : {1.0, 1.26, 1.5}) v += std::sin(2 * kPi * root * ratio * t);
                made.mono[from + k] += static_cast<float>(0.06 * v * std::min(1.0, t / 0.01));
            }
        }
    }
    return made;
}

// A snare: a noise burst through a one-pole high-pass, with a short tone for its body.
void snare(std::vector<float>& out, double at, double level, std::mt19937& random) {
    std::uniform_real_distribution<double> noise(-1, 1);
    const auto first = static_cast<size_t>(at * kRate);
    double previous = 0;
    for (size_t i = 0; i < static_cast<size_t>(0.15 * kRate) && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double n = noise(random);
        const double bright = n - previous;
        previous = n;
        const double v = 0.7 * bright * std::exp(-t / 0.04) +
                         0.4 * std::sin(2 * kPi * 190 * t) * std::exp(-t / 0.02);
        out[first + i] += static_cast<float>(level * v);
    }
}

// Fast metal: double bass drum on every eighth, the snare on every second beat, and a
// palm-muted distorted guitar chugging sixteenths whose chord changes every two beats, so that
// the periodicities of the eighths, the bar halves and the riff all compete with the beat.
Made metal(double bpm, double seconds) {
    Made made;
    made.mono.assign(static_cast<size_t>(seconds * kRate), 0.0f);
    made.beats = grid(bpm, 0.5, seconds);
    std::mt19937 random(static_cast<unsigned>(bpm));
    const double beat = 60 / bpm;
    static const double roots[] = {82.4, 98.0, 73.4, 110.0, 87.3, 65.4};
    for (size_t i = 0; i < made.beats.size(); ++i) {
        const double at = made.beats[i];
        kick(made.mono, at, 0.3);
        kick(made.mono, at + beat / 2, 0.25);
        if (i % 2 == 1) snare(made.mono, at, 0.35, random);
        const double root = roots[(i / 2 * 5 + i / 7) % 6];
        for (int q = 0; q < 4; ++q) {
            // Accents on the first sixteenth of some beats and on the third of others: the riff.
            const bool accent = (q == 0 && i % 3 != 2) || (q == 3 && i % 3 == 2);
            const auto from = static_cast<size_t>((at + q * beat / 4) * kRate);
            for (size_t k = 0;
                 k < static_cast<size_t>(beat / 4 * 0.9 * kRate) && from + k < made.mono.size();
                 ++k) {
                const double t = static_cast<double>(k) / kRate;
                double v = 0;
                for (double ratio : {1.0, 1.5, 2.0}) v += std::sin(2 * kPi * root * ratio * t);
                v = std::tanh(3 * v);  // distortion
                made.mono[from + k] +=
                    static_cast<float>((accent ? 0.12 : 0.07) * v * std::exp(-t / 0.05));
            }
        }
    }
    return made;
}

TEST(RealBeats, AccentsOnTheOffBeatDoNotMoveTheBeat) {
    const Made made = syncopated(120, 30);
    const Beats beats = findBeats(made.mono, kRate);
    const double f = fMeasure(beats.times, made.beats);
    std::printf("syncopated: F %.3f, tempo %.1f, confidence %.2f\n", f, beats.tempo,
                beats.confidence);
    EXPECT_GE(f, 0.9);
}

// A rock beat that turns into a punk beat halfway: kick on every beat throughout, hats on the
// eighths; the snare first on 2 and 4, then loud with a chord stab on every off-beat over a
// quieter kick (the whole band's accents lie there, and a tracker following them, or one that
// picks the phase once for the whole song, sits half a beat off in that half).
Made punk(double bpm, double seconds) {
    Made made;
    made.mono.assign(static_cast<size_t>(seconds * kRate), 0.0f);
    made.beats = grid(bpm, 0.5, seconds);
    std::mt19937 random(11);
    const double beat = 60 / bpm;
    for (size_t i = 0; i < made.beats.size(); ++i) {
        const double at = made.beats[i];
        const bool second = at > seconds / 2;
        kick(made.mono, at, second ? 0.2 : 0.35);
        click(made.mono, at + beat / 2, 0.1);
        if (second) {
            snare(made.mono, at + beat / 2, 0.6, random);
            stab(made.mono, at + beat / 2, 0.5, random);
        } else if (i % 2 == 1) {
            snare(made.mono, at, 0.45, random);
        }
    }
    return made;
}

TEST(RealBeats, TheKickHoldsTheBeatWhenTheSnareMovesOffIt) {
    const Made made = punk(160, 48);
    const Beats beats = findBeats(made.mono, kRate);
    const double f = fMeasure(beats.times, made.beats);
    const double late = fMeasure(within(beats.times, 28, 48), within(made.beats, 28, 48));
    std::printf("punk: F %.3f, in the punk half %.3f, tempo %.1f\n", f, late, beats.tempo);
    EXPECT_GE(f, 0.9);
    EXPECT_GE(late, 0.9);
}

// A beat is given where its sound begins, not where the onset function starts to rise (a cut
// on it would come a frame early).
TEST(RealBeats, BeatsLieOnTheSoundNotBeforeIt) {
    for (double bpm : {90.0, 150.0}) {
        SCOPED_TRACE(bpm);
        testing::Song song;
        song.tempos = {{0, bpm}};
        song.seconds = 30;
        const auto rendered = testing::synthesize(song, kRate);
        const double error = medianLead(findBeats(rendered.mono, kRate).times, rendered.beats);
        std::printf("%.0f BPM: the true beats lie %+.0f ms after the found\n", bpm, 1000 * error);
        EXPECT_LE(std::fabs(error), 0.012);
    }
}

// A steady rock beat at 170 BPM (kick on every beat, snare on 2 and 4, hats on the eighths)
// whose middle section pushes: loud chord stabs a sixteenth before every beat for eight bars.
// The beat stays where the drums keep it instead of sliding onto the stabs, 88 ms early.
Made pushed(double bpm, double seconds) {
    Made made;
    made.mono.assign(static_cast<size_t>(seconds * kRate), 0.0f);
    made.beats = grid(bpm, 0.5, seconds);
    std::mt19937 random(13);
    const double beat = 60 / bpm;
    for (size_t i = 0; i < made.beats.size(); ++i) {
        const double at = made.beats[i];
        const bool pushing = at > seconds / 3 && at < seconds / 3 + 32 * beat;
        kick(made.mono, at, pushing ? 0.2 : 0.3);
        click(made.mono, at + beat / 2, 0.08);
        if (i % 2 == 1) snare(made.mono, at, pushing ? 0.15 : 0.3, random);
        if (pushing) stab(made.mono, at - beat / 4, 0.8, random);
    }
    return made;
}

TEST(RealBeats, PushesBeforeTheBeatDoNotPullIt) {
    const Made made = pushed(170, 36);
    const Beats beats = findBeats(made.mono, kRate);
    const double f = fMeasure(within(beats.times, 12, 22), within(made.beats, 12, 22));
    std::printf("pushed: F %.3f, in the pushed bars %.3f, tempo %.1f\n",
                fMeasure(beats.times, made.beats), f, beats.tempo);
    EXPECT_GE(fMeasure(beats.times, made.beats), 0.9);
    EXPECT_GE(f, 0.9);
}

TEST(RealBeats, FastSongsKeepTheirTempoOrExactlyHalf) {
    for (double bpm : {170.0, 180.0, 190.0}) {
        SCOPED_TRACE(bpm);
        testing::Song song;
        song.tempos = {{0, bpm}};
        song.seconds = 30;
        song.seed = static_cast<unsigned>(bpm);
        const auto rendered = testing::synthesize(song, kRate);
        const Beats beats = findBeats(rendered.mono, kRate);
        std::printf("%.0f BPM: tempo %.1f, F %.3f\n", bpm, beats.tempo,
                    fMeasure(beats.times, rendered.beats));
        const bool same = std::fabs(beats.tempo - bpm) < bpm * 0.02;
        const bool half = std::fabs(beats.tempo - bpm / 2) < bpm * 0.01;
        EXPECT_TRUE(same || half) << beats.tempo;
        if (same) {
            EXPECT_GE(fMeasure(beats.times, rendered.beats), 0.9);
        }
        // Eighths on the bass drum and a riff in threes: two thirds of the tempo fills the
        // comb as well, and is no answer.
        const Made made = metal(bpm, 30);
        const Beats fast = findBeats(made.mono, kRate);
        std::printf("%.0f BPM metal: tempo %.1f, F %.3f\n", bpm, fast.tempo,
                    fMeasure(fast.times, made.beats));
        const bool fastSame = std::fabs(fast.tempo - bpm) < bpm * 0.02;
        const bool fastHalf = std::fabs(fast.tempo - bpm / 2) < bpm * 0.01;
        EXPECT_TRUE(fastSame || fastHalf) << fast.tempo;
        if (fastSame) {
            EXPECT_GE(fMeasure(fast.times, made.beats), 0.9);
        }
    }
}

TEST(RealBeats, BarsOfFourAndOfThree) {
    for (int meter : {4, 3}) {
        SCOPED_TRACE(meter);
        const Made made = barred(meter == 4 ? 110 : 140, meter, 30);
        const Beats beats = findBeats(made.mono, kRate);
        EXPECT_GE(fMeasure(beats.times, made.beats), 0.9);
        EXPECT_EQ(beats.meter, meter);
        EXPECT_GE(fMeasure(beats.downbeats, made.bars), 0.9);
    }
}

TEST(RealBeats, AClickTrackAtItsTempo) {
    std::vector<float> mono(static_cast<size_t>(30 * kRate), 0.0f);
    const std::vector<double> truth = grid(120, 0.25, 30);
    for (double at : truth) click(mono, at, 0.8);
    const Beats beats = findBeats(mono, kRate);
    std::printf("clicks: tempo %.2f, confidence %.2f\n", beats.tempo, beats.confidence);
    EXPECT_NEAR(beats.tempo, 120, 0.5);
    EXPECT_GE(fMeasure(beats.times, truth), 0.95);
    EXPECT_TRUE(steady(beats));
}

// Sound without a steady beat scores below the cut's threshold.
TEST(RealBeats, NoBeatNoConfidence) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0, 1);
    struct Case {
        const char* name;
        std::vector<float> mono;
    };
    std::vector<Case> cases;
    {
        std::vector<float> noise(static_cast<size_t>(30 * kRate));
        for (float& v : noise) v = static_cast<float>(0.1 * gauss(random));
        cases.push_back({"white noise", std::move(noise)});
    }
    {
        // A slow pad: chords fading in and out over several seconds, no attacks.
        std::vector<float> pad(static_cast<size_t>(30 * kRate));
        for (size_t i = 0; i < pad.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double swell = 0.5 - 0.5 * std::cos(2 * kPi * t / 7.3);
            double v = 0;
            for (double f : {130.8, 164.8, 196.0, 261.6}) v += std::sin(2 * kPi * f * t + f);
            pad[i] = static_cast<float>(0.08 * swell * v);
        }
        cases.push_back({"ambient pad", std::move(pad)});
    }
    {
        // Irregular bursts, like syllables of speech: voiced tones at random gaps.
        std::vector<float> speech(static_cast<size_t>(30 * kRate), 0.0f);
        std::uniform_real_distribution<double> gap(0.08, 0.45);
        std::uniform_real_distribution<double> pitch(100, 220);
        for (double at = 0.3; at < 29.5; at += gap(random)) {
            const double f = pitch(random);
            const double length = gap(random) * 0.8;
            const auto from = static_cast<size_t>(at * kRate);
            for (size_t k = 0; k < static_cast<size_t>(length * kRate) && from + k < speech.size();
                 ++k) {
                const double t = static_cast<double>(k) / kRate;
                double v = 0;
                for (int h = 1; h <= 8; ++h) v += std::sin(2 * kPi * f * h * t) / h;
                speech[from + k] += static_cast<float>(0.2 * std::sin(kPi * t / length) * v);
            }
            if (gap(random) > 0.4) at += 0.5;  // a pause between phrases
        }
        cases.push_back({"babble", std::move(speech)});
    }
    lumo::testing::TempDir dir;
    const std::string spoken = dir.file("speech.wav");
    {
        lumo::testing::runOrThrow({"espeak-ng", "-w", spoken,
                                   "The quick brown fox jumps over the lazy dog. Music for the "
                                   "movie is chosen by the user, and a spoken text has no beat "
                                   "to cut on, however long it goes on and on."});
        const std::vector<float> voice = Track(spoken).mono();
        cases.push_back({"espeak-ng speech", voice});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Beats beats = findBeats(c.mono, kRate);
        std::printf("%s: confidence %.2f, tempo %.1f\n", c.name, beats.confidence, beats.tempo);
        EXPECT_LT(beats.confidence, kSteadyBeat);
        EXPECT_FALSE(steady(beats));
    }
    // And the confidence separates: music with a beat, even with its accents off the beat or
    // in three, is steady.
    testing::Song song;
    song.seconds = 30;
    const std::vector<std::pair<const char*, std::vector<float>>> beating = {
        {"drums and melody", testing::synthesize(song, kRate).mono},
        {"off-beat accents", syncopated(120, 30).mono},
        {"bars of three", barred(132, 3, 30).mono},
    };
    for (const auto& [name, mono] : beating) {
        SCOPED_TRACE(name);
        const Beats beats = findBeats(mono, kRate);
        std::printf("%s: confidence %.2f\n", name, beats.confidence);
        EXPECT_TRUE(steady(beats)) << beats.confidence;
    }
}

TEST(RealBeats, SilentMusicIsRefused) {
    lumo::testing::TempDir dir;
    // −66 dBFS: a hiss nobody hears.
    std::vector<float> quiet(static_cast<size_t>(10 * 48000));
    std::mt19937 random(2);
    std::uniform_real_distribution<double> hiss(-0.0005, 0.0005);
    for (float& v : quiet) v = static_cast<float>(hiss(random));
    const std::string path = dir.file("quiet.wav");
    testing::writeWave(path, quiet, 48000);
    try {
        beatsOf(Track(path));
        FAIL() << "a silent track was taken";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), kSilentMusic);
    }
    // A quiet but audible track is music.
    for (float& v : quiet) v *= 40;
    testing::writeWave(path, quiet, 48000);
    EXPECT_NO_THROW(beatsOf(Track(path)));
}

}  // namespace
}  // namespace lumo::music
