// Shaping of a shot's sound (gain, 10 ms fades, truncation), the one-frame chunks and the
// readiness wait.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "render/sound.h"

namespace lumo {
namespace {

using media::pcmFormat;
using media::PcmFormat;
using media::Writer;
using media::WriterSettings;
using media::WriterStatus;

// A shot's worth of PCM with every value set to `value`.
std::vector<int16_t> constant(int64_t frames, int16_t value) {
    return std::vector<int16_t>(static_cast<size_t>(frames * kSamplesPerFrame * 2), value);
}

TEST(Shape, OneFrameShotRisesHoldsAndFalls) {
    std::vector<int16_t> values = constant(1, 10000);
    shape(values.data(), static_cast<int64_t>(values.size()), 1.0);
    ASSERT_EQ(values.size(), 3200u);
    // Both channels of a sample frame get the same factor.
    for (size_t frame = 0; frame < 1600; ++frame) {
        ASSERT_EQ(values[2 * frame], values[2 * frame + 1]) << frame;
    }
    EXPECT_EQ(values[0], 0);           // the first sample frame is silent
    EXPECT_EQ(values[2 * 1599], 0);    // and so is the last
    EXPECT_EQ(values[2 * 240], 5000);  // half way up the fade in
    EXPECT_EQ(values[2 * 1], 20);      // trunc(10000 / 480)
    int full = 0;
    for (size_t frame = 0; frame < 1600; ++frame) full += values[2 * frame] == 10000;
    EXPECT_EQ(full, 640);  // 480 up, 640 at full level, 480 down
    EXPECT_EQ(values[2 * 480], 10000);
    EXPECT_EQ(values[2 * 1119], 10000);
    EXPECT_LT(values[2 * 1120], 10000);
    EXPECT_EQ(values[2 * (1599 - 240)], 5000);  // the fade out mirrors the fade in
}

TEST(Shape, TruncatesTowardZero) {
    struct Case {
        int16_t value;
        double gain;
        int16_t expected;
    };
    const Case cases[] = {{1001, 0.5, 500},      {-1001, 0.5, -500}, {32767, 1.0, 32767},
                          {-32768, 1.0, -32768}, {3, 0.3, 0},        {-3, 0.3, 0},
                          {1000, 0.0, 0}};
    for (const Case& c : cases) {
        std::vector<int16_t> values = constant(2, c.value);
        shape(values.data(), static_cast<int64_t>(values.size()), c.gain);
        EXPECT_EQ(values[2 * 1600], c.expected) << c.value << " × " << c.gain;  // mid-shot
    }
}

TEST(Shape, GainZeroIsSilentAndGainOneKeepsTheMiddle) {
    std::vector<int16_t> original(static_cast<size_t>(3 * kSamplesPerFrame * 2));
    for (size_t i = 0; i < original.size(); ++i) {
        original[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
    }
    std::vector<int16_t> silent = original;
    shape(silent.data(), static_cast<int64_t>(silent.size()), 0.0);
    for (int16_t value : silent) ASSERT_EQ(value, 0);

    std::vector<int16_t> kept = original;
    Bytes bytes(kept.size() * 2);
    std::memcpy(bytes.data(), kept.data(), bytes.size());
    shape(bytes, 1.0);
    std::memcpy(kept.data(), bytes.data(), bytes.size());
    const size_t first = 2 * kFadeSamples, last = kept.size() - 2 * kFadeSamples;
    for (size_t i = first; i < last; ++i) ASSERT_EQ(kept[i], original[i]) << i;
    EXPECT_NE(kept[2], original[2]);
}

TEST(AudioSample, ChunkIsOneVideoFrameAtItsOwnTime) {
    Bytes data(static_cast<size_t>(3 * kBytesPerFrame));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 % 251);
    const PcmFormat format = pcmFormat();
    for (int64_t index = 0; index < 3; ++index) {
        Chunk chunk = audioSample(data, index, format);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->nb_samples, 1600);
        EXPECT_EQ(chunk->pts, 1600 * index);
        EXPECT_EQ(chunk->sample_rate, 48000);
        EXPECT_EQ(chunk->ch_layout.nb_channels, 2);
        EXPECT_EQ(std::memcmp(chunk->data[0], data.data() + index * 6400, 6400), 0);
    }
    try {
        audioSample(data, 3, format);
        FAIL() << "a chunk past the end of the sound";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "音频样本写入失败");
    }
}

TEST(Ready, FailsWhenTheWriterIsNotWritingOrTimesOut) {
    Writer writer("/nonexistent-folder/never.mp4", WriterSettings{});
    // Ready at once: returns even though nothing is being written.
    EXPECT_NO_THROW(ready([] { return true; }, writer));
    try {
        ready([] { return false; }, writer);
        FAIL() << "not writing";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "编码已停止");
    }
}

TEST(Ready, TimesOutWhileWriting) {
    const std::string path = std::string(LUMO_BINARY_DIR) + "/ready-timeout-test.mp4";
    {
        Writer writer(path, WriterSettings{});
        writer.addVideo();
        writer.addAudio(pcmFormat());
        ASSERT_TRUE(writer.startWriting());
        const auto begin = std::chrono::steady_clock::now();
        try {
            ready([] { return false; }, writer, std::chrono::milliseconds(50));
            FAIL() << "never ready";
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), "编码超时");
        }
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(50));
        writer.cancel();
        EXPECT_EQ(writer.status(), WriterStatus::cancelled);
    }
    std::remove(path.c_str());
}

TEST(SoundWriter, AFailureIsReportedOnceAndSignalled) {
    Writer writer("/nonexistent-folder/never.mp4", WriterSettings{});  // never started
    auto sound = std::make_shared<const Bytes>(static_cast<size_t>(2 * kBytesPerFrame));
    std::vector<std::string> lines;
    {
        SoundWriter soundWriter(sound, 2, writer, pcmFormat(),
                                [&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_TRUE(soundWriter.wait(std::chrono::seconds(5)));
        EXPECT_FALSE(soundWriter.wait(std::chrono::milliseconds(10)));  // exactly once
    }
    EXPECT_EQ(lines, std::vector<std::string>{"Audio: 编码已停止\n"});
}

}  // namespace
}  // namespace lumo
