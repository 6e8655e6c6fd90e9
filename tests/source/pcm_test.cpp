// Sound as PCM: exact lengths, silence where there is no sound, placement that matches the
// ffmpeg command's own decode, and the WAV image.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/failure.h"
#include "source/source.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::makePhoto;
using testing::makeVideo;
using testing::Sound;
using testing::TempDir;

using testing::failureOf;

bool allZero(const Bytes& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, bytes.size());
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

int16_t sampleAt(const Bytes& pcm, size_t frame, int channel) {
    int16_t v;
    std::memcpy(&v, pcm.data() + frame * 4 + channel * 2, 2);
    return v;
}

// The largest difference, over both channels, between the stretch `pcm` and `whole` from sample
// frame `first` on.
int worstDifference(const Bytes& pcm, const Bytes& whole, size_t first) {
    int worst = 0;
    for (size_t i = 0; i < pcm.size() / 4; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            worst =
                std::max(worst, std::abs(sampleAt(pcm, i, ch) - sampleAt(whole, first + i, ch)));
        }
    }
    return worst;
}

class PcmTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        stereo = makeVideo(dir->path(), "stereo.mp4",
                           {.width = 32, .height = 32, .seconds = 3, .sound = Sound::Stereo48k});
        mono = makeVideo(dir->path(), "mono.mov",
                         {.width = 32, .height = 32, .seconds = 3, .sound = Sound::Mono44k});
        silent = makeVideo(dir->path(), "silent.mp4", {.width = 32, .height = 32, .seconds = 1});
    }
    static void TearDownTestSuite() { delete dir; }
    static TempDir* dir;
    static std::string stereo, mono, silent;
};
TempDir* PcmTest::dir = nullptr;
std::string PcmTest::stereo, PcmTest::mono, PcmTest::silent;

TEST_F(PcmTest, LengthsAndBounds) {
    Source source(stereo);
    struct Case {
        double duration;
        size_t bytes;
    } cases[] = {{0.5, 96000},
                 {1.0 / 96000, 4},
                 {1.0 / 200000, 0},
                 {45.01, 2160480u * 4},
                 {0.0100001, 1920}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        EXPECT_EQ(source.pcm(0, c.duration).size(), c.bytes);
    }
    for (auto [start, duration] :
         {std::pair{0.0, 45.02}, {-0.1, 1.0}, {0.0, 0.0}, {0.0, -1.0}, {NAN, 1.0}, {0.0, NAN}}) {
        EXPECT_EQ(failureOf([&] { source.pcm(start, duration); }), "音频区间错误")
            << start << " " << duration;
    }
}

TEST_F(PcmTest, SilenceWithoutSound) {
    TempDir local;
    for (const std::string& path : {silent, makePhoto(local.path(), "p.png")}) {
        Bytes pcm = Source(path).pcm(0, 0.5);
        EXPECT_EQ(pcm.size(), 0.5 * 48000 * 4);
        EXPECT_TRUE(allZero(pcm));
    }
}

// Every stretch is the ffmpeg command's decode of the same moments, whatever the buffer edges.
TEST_F(PcmTest, PlacedLikeTheFfmpegDecode) {
    Source source(stereo);
    Bytes whole = testing::ffmpegPcm(stereo);
    ASSERT_GT(whole.size(), 2.9 * 48000 * 4);
    // Starts on, just before and just after the edges of the 1024-sample AAC frames.
    for (double start :
         {0.0, 0.01, 1023 / 48000.0, 1024 / 48000.0, 1025 / 48000.0, 1.0, 1.2345, 2.0}) {
        SCOPED_TRACE(start);
        Bytes pcm = source.pcm(start, 0.5);
        ASSERT_EQ(pcm.size(), 96000u);
        EXPECT_LE(worstDifference(pcm, whole, static_cast<size_t>(std::llround(start * 48000))), 2);
    }
}

// A clip trimmed without re-encoding (as phones and many tools trim) keeps packets from before
// its new start behind an edit list; its sound from the very start is still the ffmpeg
// command's decode of it, not silence.
TEST_F(PcmTest, TrimmedClipWithEditListKeepsItsSound) {
    TempDir local;
    const std::string trimmed = local.file("trimmed.mp4");
    testing::runOrThrow(
        {"ffmpeg", "-v", "error", "-y", "-ss", "1.5", "-i", stereo, "-c", "copy", trimmed});
    Source source(trimmed);
    ASSERT_TRUE(source.info().audio);
    Bytes whole = testing::ffmpegPcm(trimmed);
    ASSERT_GT(whole.size(), 1.2 * 48000 * 4);
    for (double start : {0.0, 0.1, 0.3, 0.6}) {
        SCOPED_TRACE(start);
        Bytes pcm = source.pcm(start, 0.5);
        ASSERT_EQ(pcm.size(), 96000u);
        EXPECT_FALSE(allZero(pcm));
        EXPECT_LE(worstDifference(pcm, whole, static_cast<size_t>(std::llround(start * 48000))), 2);
    }
}

TEST_F(PcmTest, PastTheEndIsSilent) {
    Source source(stereo);
    Bytes pcm = source.pcm(2.5, 1.0);
    ASSERT_EQ(pcm.size(), 192000u);
    // The sound as far as the ffmpeg command decodes it (about half a second), then zeros.
    Bytes whole = testing::ffmpegPcm(stereo);
    size_t from = static_cast<size_t>(2.5 * 48000) * 4;
    ASSERT_GT(whole.size(), from + 4 * 23000);
    ASSERT_LT(whole.size(), from + 4 * 48000);
    size_t sound = whole.size() - from;
    EXPECT_FALSE(allZero(pcm, 0, sound));
    EXPECT_TRUE(allZero(pcm, sound));
    Bytes beyond = source.pcm(10, 0.25);
    EXPECT_EQ(beyond.size(), 48000u);
    EXPECT_TRUE(allZero(beyond));
}

TEST_F(PcmTest, MonoIsOnBothChannelsAtFullLevel) {
    Source source(mono);
    Bytes pcm = source.pcm(0.5, 1.0);
    ASSERT_EQ(pcm.size(), 192000u);
    double energy = 0;
    for (size_t i = 0; i < 48000; ++i) {
        ASSERT_EQ(sampleAt(pcm, i, 0), sampleAt(pcm, i, 1));
        energy += double(sampleAt(pcm, i, 0)) * sampleAt(pcm, i, 0);
    }
    // A tone of amplitude 0.4: RMS 0.4 / √2 of full scale.
    double rms = std::sqrt(energy / 48000) / 32768;
    EXPECT_NEAR(rms, 0.4 / std::sqrt(2.0), 0.02);
    // In time with the ffmpeg command's decode (which lowers mono by 3 dB on each side).
    Bytes whole = testing::ffmpegPcm(mono);
    double dot = 0, a = 0, b = 0;
    for (size_t i = 0; i < 48000; ++i) {
        double x = sampleAt(pcm, i, 0), y = sampleAt(whole, 24000 + i, 0);
        dot += x * y;
        a += x * x;
        b += y * y;
    }
    EXPECT_GT(dot / std::sqrt(a * b), 0.999);
}

TEST(Wave, Header) {
    Bytes pcm = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes file = wave(pcm);
    ASSERT_EQ(file.size(), 52u);
    const uint8_t expected[44] = {'R', 'I', 'F',  'F',  44,  0,   0,    0,    'W',  'A', 'V',
                                  'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,    1,   0,
                                  2,   0,   0x80, 0xBB, 0,   0,   0x00, 0xEE, 0x02, 0,   4,
                                  0,   16,  0,    'd',  'a', 't', 'a',  8,    0,    0,   0};
    EXPECT_EQ(0, std::memcmp(file.data(), expected, 44));
    EXPECT_EQ(0, std::memcmp(file.data() + 44, pcm.data(), 8));
    Bytes empty = wave({});
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty[4], 36);
    EXPECT_EQ(empty[40], 0);
}

}  // namespace
}  // namespace lumo
