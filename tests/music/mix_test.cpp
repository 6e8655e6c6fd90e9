// The music under the clips: the clips' level for each mix, the music's fades, the clips back at
// full level where the music ends first, and the whole at −14 LUFS under the true-peak ceiling,
// as libebur128 measures it (the movie itself is measured by the ffmpeg command in cli_test).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "music/loudness.h"
#include "music/songs.h"
#include "render/sound.h"

namespace lumo {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;

// `seconds` of a sine (both channels) of `frequency` and `amplitude` (full scale 1) as PCM.
Bytes sine(double seconds, double frequency, double amplitude) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    Bytes pcm(frames * 4);
    auto* values = reinterpret_cast<int16_t*>(pcm.data());
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * kPi * frequency * static_cast<double>(i) / kRate)));
        values[2 * i] = values[2 * i + 1] = v;
    }
    return pcm;
}

// The amplitude of `frequency` in the left channel over [from, to) seconds (a Goertzel filter).
double amplitude(const Bytes& pcm, double frequency, double from, double to) {
    const auto* values = reinterpret_cast<const int16_t*>(pcm.data());
    const auto first = static_cast<size_t>(from * kRate);
    const auto last = static_cast<size_t>(to * kRate);
    double re = 0, im = 0;
    for (size_t i = first; i < last; ++i) {
        const double phase = 2 * kPi * frequency * static_cast<double>(i) / kRate;
        re += values[2 * i] * std::cos(phase);
        im += values[2 * i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(last - first) / 32768;
}

double rms(const Bytes& pcm, double from, double to) {
    const auto* values = reinterpret_cast<const int16_t*>(pcm.data());
    double sum = 0;
    const auto first = static_cast<size_t>(from * kRate) * 2;
    const auto last = static_cast<size_t>(to * kRate) * 2;
    for (size_t i = first; i < last; ++i) sum += double(values[i]) * values[i];
    return std::sqrt(sum / static_cast<double>(last - first)) / 32768;
}

std::vector<float> floats(const Bytes& pcm) {
    const auto* values = reinterpret_cast<const int16_t*>(pcm.data());
    std::vector<float> out(pcm.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(values[i] / 32768.0);
    return out;
}

TEST(Mix, ClipsStandAtTheMixLevel) {
    const Bytes clips = sine(20, 1000, 0.1);
    const Bytes music = sine(20, 150, 0.3);
    const double before = amplitude(clips, 1000, 5, 10) / amplitude(music, 150, 5, 10);
    for (Mix mix : {Mix::original, Mix::balanced, Mix::music}) {
        SCOPED_TRACE(mixName(mix));
        Bytes joined = clips;
        mixUnder(joined, music, static_cast<int64_t>(music.size() / 4), mix);
        ASSERT_EQ(joined.size(), clips.size());
        const double after = amplitude(joined, 1000, 5, 10) / amplitude(joined, 150, 5, 10);
        EXPECT_NEAR(after / before, clipLevel(mix), 0.01);
        const music::Loudness loudness = music::measure(floats(joined), kRate);
        EXPECT_NEAR(loudness.integrated, kTargetLufs, 0.3);
        EXPECT_LE(loudness.truePeak, kCeilingDbtp + 0.05);
    }
    EXPECT_DOUBLE_EQ(clipLevel(Mix::balanced), 0.35);
    EXPECT_EQ(mixNamed("原声"), Mix::original);
    EXPECT_EQ(mixNamed("平衡"), Mix::balanced);
    EXPECT_EQ(mixNamed("音乐"), Mix::music);
    EXPECT_FALSE(mixNamed("loud").has_value());
}

TEST(Mix, MusicFadesInAndOut) {
    const Bytes clips(20 * kRate * 4, 0);
    const Bytes music = sine(20, 440, 0.3);
    Bytes joined = clips;
    mixUnder(joined, music, static_cast<int64_t>(music.size() / 4), Mix::music);
    const double full = rms(joined, 5, 10);
    EXPECT_LT(rms(joined, 0, 0.01), 0.05 * full);
    EXPECT_NEAR(rms(joined, 0.14, 0.16) / full, 0.5, 0.05);  // halfway through 0.3 s
    EXPECT_NEAR(rms(joined, 0.4, 0.5) / full, 1.0, 0.02);
    EXPECT_NEAR(rms(joined, 18.4, 18.6) / full, 1.0, 0.02);  // before the last 1.5 s
    EXPECT_NEAR(rms(joined, 19.24, 19.26) / full, 0.5, 0.05);
    EXPECT_LT(rms(joined, 19.99, 20.0), 0.02 * full);
}

TEST(Mix, ClipsComeBackWhereTheMusicEnds) {
    const Bytes clips = sine(20, 1000, 0.1);
    Bytes music = sine(20, 150, 0.3);
    const int64_t musicFrames = 12 * kRate;
    std::fill(music.begin() + musicFrames * 4, music.end(), 0);
    Bytes joined = clips;
    mixUnder(joined, music, musicFrames, Mix::balanced);
    const double during = amplitude(joined, 1000, 5, 10);
    const double after = amplitude(joined, 1000, 14, 19);
    EXPECT_NEAR(during / after, 0.35, 0.01);
    EXPECT_LT(amplitude(joined, 150, 14, 19), 0.001);
}

TEST(Mix, PeakyMusicStaysUnderTheCeiling) {
    lumo::testing::Song song;
    song.seconds = 20;
    song.level = 0.9;
    const auto rendered = lumo::testing::synthesize(song);
    Bytes music(rendered.mono.size() * 4);
    auto* values = reinterpret_cast<int16_t*>(music.data());
    for (size_t i = 0; i < rendered.mono.size(); ++i) {
        values[2 * i] = values[2 * i + 1] =
            static_cast<int16_t>(std::lround(std::clamp(rendered.mono[i], -1.0f, 1.0f) * 32767));
    }
    Bytes joined = sine(20, 1000, 0.5);
    mixUnder(joined, music, static_cast<int64_t>(music.size() / 4), Mix::original);
    const music::Loudness loudness = music::measure(floats(joined), kRate);
    EXPECT_NEAR(loudness.integrated, kTargetLufs, 0.5);
    EXPECT_LE(loudness.truePeak, kCeilingDbtp + 0.05);
}

// A quiet track is raised to the target before the mix is normalised: the clips stand as they do
// under a track at the target level, instead of being lifted with the whole mix.
TEST(Mix, QuietMusicDoesNotLiftTheClips) {
    const Bytes clips = sine(20, 1000, 0.1);
    const double at03 = music::integratedLoudness(floats(sine(20, 150, 0.3)), kRate);
    const double normal = 0.3 * std::pow(10.0, (kTargetLufs - at03) / 20);  // −14 LUFS alone
    const auto clipsUnder = [&](double musicLufs) {
        const Bytes music = sine(20, 150, normal * std::pow(10.0, (musicLufs - kTargetLufs) / 20));
        Bytes joined = clips;
        mixUnder(joined, music, static_cast<int64_t>(music.size() / 4), Mix::balanced);
        const music::Loudness loudness = music::measure(floats(joined), kRate);
        EXPECT_NEAR(loudness.integrated, kTargetLufs, 0.3) << musicLufs;
        EXPECT_LE(loudness.truePeak, kCeilingDbtp + 0.05) << musicLufs;
        return amplitude(joined, 1000, 5, 10);
    };
    const double reference = clipsUnder(kTargetLufs);
    for (double quiet : {-40.0, -24.0}) {
        const double ratio = clipsUnder(quiet) / reference;
        std::printf("clips under a %.0f LUFS track: %+.2f dB against a %.0f LUFS one\n", quiet,
                    20 * std::log10(ratio), kTargetLufs);
        EXPECT_NEAR(ratio, 1.0, 0.03) << quiet;
    }
    // A louder track lowers the clips with the whole mix.
    EXPECT_LT(clipsUnder(-8) / reference, 0.8);
}

TEST(Mix, SilenceStaysSilent) {
    Bytes joined(5 * kRate * 4, 0);
    const Bytes music(5 * kRate * 4, 0);
    mixUnder(joined, music, 5 * kRate, Mix::balanced);
    EXPECT_EQ(joined, Bytes(5 * kRate * 4, 0));
}

}  // namespace
}  // namespace lumo
