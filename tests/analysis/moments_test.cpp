/*
 * Checks the arithmetic that decides where and how a source is sampled, on hand-made Info values
 * and without media files. The moment count is passed on to momentTime, which spreads the moments
 * over the length; further tests cover the sample picture's size, the stretch of sound around a
 * moment and the loudness of 16-bit samples.
 */
#include "analysis/moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumo::analysis {
namespace {

// Callers here vary only the length. The last flag, false here, is the one the photo test sets.
Info video(double seconds, int64_t width = 1920, int64_t height = 1080) {
    return Info{width, height, seconds, 30, true, false};
}

TEST(Moments, CountsAndTimes) {
    struct Case {
        double seconds;
        std::vector<double> times;  // expected, first few
        int64_t count;
    };
    // The count is the length rounded to whole seconds, held between 1 and 60. Moments sit in the
    // middle of equal slices, at (i + 0.5) * seconds / count: 2.5 s gives 3 slices, the first
    // centred at 0.5 * 2.5 / 3 = 5/12.
    const Case cases[] = {
        {0.4, {0.2}, 1},
        {2.5, {5.0 / 12, 15.0 / 12, 25.0 / 12}, 3},
        {180, {1.5, 4.5, 7.5}, 60},
        {180.01, {180.01 / 120}, 60},
        {0.2, {0.1}, 1},
        {1.49, {1.49 / 2}, 1},
        {1.5, {0.375, 1.125}, 2},
        {59.5, {59.5 / 120}, 60},
    };
    for (const Case& c : cases) {
        const Info info = video(c.seconds);
        ASSERT_EQ(momentCount(info), c.count) << c.seconds;
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_NEAR(momentTime(info, static_cast<int64_t>(i), c.count), c.times[i], 1e-12)
                << c.seconds << " moment " << i;
        }
    }
    // 180 s: 3 s apart, the last at 178.5 s.
    EXPECT_DOUBLE_EQ(momentTime(video(180), 59, 60), 178.5);
}

TEST(Moments, PhotoHasOneMomentAtZero) {
    // With length 0 the photo must still get one moment.
    const Info photo{4000, 3000, 0, 0, false, true};
    EXPECT_EQ(momentCount(photo), 1);
    EXPECT_EQ(momentTime(photo, 0, 1), 0);
}

TEST(Moments, SampleSizeFitsTheBox) {
    struct Case {
        int64_t width, height, sampleWidth, sampleHeight;
    };
    // The longer side becomes 448 and the other keeps the proportion: 1080 * 448 / 1920 = 252. For
    // 10000x1 that would round to 0, so a side never drops below 1.
    const Case cases[] = {
        {1920, 1080, 448, 252}, {1080, 1920, 252, 448}, {1000, 1000, 448, 448},
        {4000, 3000, 448, 336}, {3000, 4000, 336, 448}, {10000, 1, 448, 1},
        {1, 10000, 1, 448},     {640, 480, 448, 336},
    };
    for (const Case& c : cases) {
        const SampleSize size = sampleSize(Info{c.width, c.height, 1, 30, false, false});
        EXPECT_EQ(size.width, c.sampleWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.sampleHeight) << c.width << "x" << c.height;
    }
}

TEST(Moments, SoundWindows) {
    struct Case {
        double seconds, at, start, duration;
    };
    // Half a second centred on the moment, shifted to stay inside the clip: at 9.9 of 10 s it
    // would end at 10.15, so it starts at 9.5. A clip shorter than that is taken whole.
    const Case cases[] = {
        {10, 0.5, 0.25, 0.5}, {10, 9.5, 9.25, 0.5}, {0.3, 0.15, 0, 0.3},
        {10, 0.1, 0, 0.5},    {10, 9.9, 9.5, 0.5},  {0.5, 0.25, 0, 0.5},
    };
    for (const Case& c : cases) {
        const SoundWindow window = soundWindow(video(c.seconds), c.at);
        EXPECT_NEAR(window.start, c.start, 1e-12) << c.seconds << " at " << c.at;
        EXPECT_DOUBLE_EQ(window.duration, c.duration) << c.seconds << " at " << c.at;
    }
}

std::vector<uint8_t> pcmOf(const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes;
    for (int16_t v : values) {
        // Going through the unsigned type keeps the bit pattern, so -32768 becomes 0x8000 and is
        // stored as 00 80, low byte first.
        const auto u = static_cast<uint16_t>(v);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

TEST(Moments, RootMeanSquare) {
    // No samples must give 0, not a division by zero.
    EXPECT_EQ(rms({}), 0);
    EXPECT_EQ(rms(pcmOf({0, 0, 0, 0})), 0);
    EXPECT_DOUBLE_EQ(rms(pcmOf({-32768, -32768})), 1.0);
    EXPECT_DOUBLE_EQ(rms(pcmOf({16384, -16384, 16384, -16384})), 0.5);
    // Little-endian: 0x0100 is 256, not 1.
    EXPECT_DOUBLE_EQ(rms(std::vector<uint8_t>{0x00, 0x01}), 256.0 / 32768);
    EXPECT_NEAR(rms(pcmOf({3000, 0})), std::sqrt((3000.0 / 32768) * (3000.0 / 32768) / 2), 1e-15);
}

}  // namespace
}  // namespace lumo::analysis
