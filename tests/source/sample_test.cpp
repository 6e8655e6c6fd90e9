// Sampling pictures: the nearest frame, upright, exact size; Sampler agrees with sample; matte
// and still.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "media/jpeg.h"
#include "media/pixels.h"
#include "source/source.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::frameIndexOfJpeg;
using testing::makePhoto;
using testing::makeVideo;
using testing::TempDir;
using testing::VideoOptions;

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
    return "(no failure)";
}

class SampleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        // Long GOP with B-frames, so walking and seeking both matter.
        clip = makeVideo(dir->path(), "clip.mp4",
                         {.width = 320,
                          .height = 240,
                          .fps = 30,
                          .seconds = 10,
                          .keyframeInterval = 90,
                          .bFrames = 3});
    }
    static void TearDownTestSuite() { delete dir; }
    static TempDir* dir;
    static std::string clip;
};
TempDir* SampleTest::dir = nullptr;
std::string SampleTest::clip;

TEST_F(SampleTest, NearestFrameAndItsTime) {
    Source source(clip);
    struct Case {
        double at;
        int frame;
    } cases[] = {{0, 0},    {0.01, 0},  {0.52, 16},  {2.999, 90},
                 {3.0, 90}, {3.02, 91}, {5.55, 166}, {9.99, 299}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        Sample sample = source.sample(c.at, 160, 120);
        EXPECT_EQ(frameIndexOfJpeg(sample.jpeg), c.frame);
        EXPECT_NEAR(sample.at, c.frame / 30.0, 1e-6);
        media::Image image = media::decodeJpeg(sample.jpeg);
        EXPECT_EQ(image.width(), 160);
        EXPECT_EQ(image.height(), 120);
    }
}

TEST_F(SampleTest, SamplerGivesTheSamePicturesAsSample) {
    // The long-GOP clip with B-frames, and half-second GOPs with and without B-frames (where the
    // reader drains before key frames).
    std::string shortGop =
        makeVideo(dir->path(), "short.mp4",
                  {.width = 96, .height = 64, .seconds = 10, .keyframeInterval = 15, .bFrames = 0});
    std::string shortB =
        makeVideo(dir->path(), "short-b.mp4",
                  {.width = 96, .height = 64, .seconds = 10, .keyframeInterval = 15, .bFrames = 3});
    for (const std::string& path : {clip, shortGop, shortB}) {
        SCOPED_TRACE(path);
        Source source(path);
        Sampler sampler(source);
        // Close steps (walk), a step inside the skipped tail, long jumps (seek), the end, then a
        // time earlier than the last one (starts over).
        for (double at :
             {0.0, 0.1, 0.16, 0.47, 1.0, 1.5, 2.9, 3.1, 6.5, 6.52, 9.9, 9.96, 4.0, 4.2}) {
            SCOPED_TRACE(at);
            Sample walked = sampler.sample(at, 96, 72);
            Sample fresh = source.sample(at, 96, 72);
            EXPECT_EQ(walked.at, fresh.at);
            EXPECT_EQ(walked.jpeg, fresh.jpeg);
            EXPECT_EQ(frameIndexOfJpeg(walked.jpeg), static_cast<int>(std::lround(at * 30)));
        }
    }
}

TEST_F(SampleTest, TimeAndSizeBounds) {
    Source source(clip);
    EXPECT_EQ(failureOf([&] { source.sample(10.0, 16, 16); }), "时间超出视频");
    EXPECT_EQ(failureOf([&] { source.sample(-0.01, 16, 16); }), "时间超出视频");
    EXPECT_EQ(failureOf([&] { source.sample(NAN, 16, 16); }), "时间超出视频");
    EXPECT_NO_THROW(source.sample(9.99, 16, 16));
    for (auto [w, h] :
         {std::pair<int64_t, int64_t>{0, 16}, {2049, 16}, {16, 0}, {16, 2049}, {-1, 5}}) {
        EXPECT_EQ(failureOf([&] { source.sample(1, w, h); }), "无效采样范围") << w << "x" << h;
    }
    for (auto [w, h] : {std::pair<int64_t, int64_t>{2048, 1}, {1, 2048}, {1, 1}, {333, 77}}) {
        media::Image image = media::decodeJpeg(source.sample(1, w, h).jpeg);
        EXPECT_EQ(image.width(), w);
        EXPECT_EQ(image.height(), h);
    }
}

TEST(Sample, PhotoAtAnyTime) {
    TempDir dir;
    Source source(
        makePhoto(dir.path(), "p.jpg", {.width = 64, .height = 48, .exifOrientation = 6}));
    for (double at : {-5.0, 0.0, 1e9}) {
        Sample sample = source.sample(at, 30, 40);
        EXPECT_EQ(sample.at, 0);
        media::Image image = media::decodeJpeg(sample.jpeg);
        EXPECT_EQ(image.width(), 30);
        EXPECT_EQ(image.height(), 40);
        // The block (stored top left) is at the top right once the photo is upright.
        EXPECT_GT(image.row(3)[4 * 27], 200);
        EXPECT_LT(image.row(3)[4 * 3], 160);
    }
    EXPECT_EQ(failureOf([&] { source.sample(0, 2049, 5); }), "无效采样范围");
}

// Enlarging or shrinking a photo keeps its levels: a flat area stays exactly as bright.
TEST(Sample, ScalingKeepsLevels) {
    media::Image flat(media::PixelFormat::RGBA8, 64, 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = flat.row(y) + 4 * x;
            p[0] = p[1] = p[2] = 128;
            p[3] = 255;
        }
    }
    for (auto [w, h] : {std::pair{448, 336}, std::pair{65, 49}, std::pair{32, 24}}) {
        media::Image scaled = media::scale(flat, w, h);
        const uint8_t* p = scaled.row(h / 2) + 4 * (w / 2);
        EXPECT_EQ(p[0], 128) << w << "x" << h;
        EXPECT_EQ(p[3], 255) << w << "x" << h;
    }
}

// Upright pictures match the ffmpeg command's own autorotated decode.
TEST(Sample, RotatedClipsAreUpright) {
    TempDir dir;
    for (int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        std::string clip =
            makeVideo(dir.path(), "r" + std::to_string(rotation) + ".mp4",
                      {.width = 160, .height = 96, .seconds = 1, .rotation = rotation});
        Source source(clip);
        bool quarter = rotation != 180;
        int w = quarter ? 96 : 160, h = quarter ? 160 : 96;
        EXPECT_EQ(source.info().width, w);
        EXPECT_EQ(source.info().height, h);
        Sample sample = source.sample(0.5, w, h);
        std::string reference =
            testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-ss", "0.5", "-i", clip,
                                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
        ASSERT_EQ(reference.size(), static_cast<size_t>(w * h * 4));
        media::Image image = media::decodeJpeg(sample.jpeg);
        double difference = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                difference += std::abs(int(image.row(y)[4 * x + 1]) -
                                       int(uint8_t(reference[(y * w + x) * 4 + 1])));
            }
        }
        EXPECT_LT(difference / (w * h), 4.0);
        media::Image back = media::orient(image, 360 - source.rotation(), false);
        EXPECT_EQ(testing::frameIndex(back.data(), back.width(), back.height(), back.stride()), 15);
    }
}

TEST(Matte, LetterboxBands) {
    TempDir dir;
    Shot shot{"0", 0, 30, 0.5, 0.5, 1.0, ""};
    Size portrait{1080, 1920};
    struct Case {
        const char* name;
        int top, bottom;
        double expected;
    } cases[] = {
        {"bands18.mp4", 108, 108, 114},  // 18 of 180 rows each: one more row, in source pixels
        {"top.mp4", 108, 0, 0},          // a band only at the top
        {"uneven.mp4", 60, 84, 0},       // 10 and 14 rows: too different
        {"thin.mp4", 12, 12, 0},         // 2 rows: too thin
        {"black.mp4", 540, 540, 0},      // all black: the bands reach their limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(makeVideo(dir.path(), c.name,
                                {.width = 1920,
                                 .height = 1080,
                                 .fps = 10,
                                 .seconds = 1,
                                 .letterboxRows = c.top,
                                 .letterboxBottomRows = c.bottom}));
        EXPECT_EQ(source.matte(shot, portrait), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(source.matte(shot, Size{1920, 1080}), 0);  // landscape canvas
        }
    }
    Source portraitClip(
        makeVideo(dir.path(), "p.mp4",
                  {.width = 180, .height = 320, .fps = 10, .seconds = 1, .letterboxRows = 32}));
    EXPECT_EQ(portraitClip.matte(shot, portrait), 0);
    Source photo(makePhoto(dir.path(), "p.png", {.width = 64, .height = 32}));
    EXPECT_EQ(photo.matte(shot, portrait), 0);
}

TEST(Still, SizeAndTime) {
    TempDir dir;
    std::string clip = makeVideo(dir.path(), "c.mp4", {.width = 320, .height = 180, .seconds = 2});
    media::Image image = still(clip, 0.5, 160);
    EXPECT_EQ(image.width(), 160);
    EXPECT_EQ(image.height(), 90);
    EXPECT_EQ(testing::frameIndex(image.data(), image.width(), image.height(), image.stride()), 15);
    // Beyond the end: the picture 40 ms before the end (1.96 s: frame 59 is nearest).
    image = still(clip, 99, 160);
    EXPECT_EQ(testing::frameIndex(image.data(), image.width(), image.height(), image.stride()), 59);
    std::string big =
        makeVideo(dir.path(), "hd.mp4", {.width = 1920, .height = 1080, .fps = 5, .seconds = 0.4});
    image = still(big, 0, 320);
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.height(), 180);
    std::string photo = makePhoto(dir.path(), "tall.jpg", {.width = 30, .height = 100});
    image = still(photo, 3, 10);
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(image.height(), 10);
    image = still(photo, 0, 1);
    EXPECT_EQ(image.width(), 1);  // raised to at least one pixel
    EXPECT_EQ(image.height(), 1);
    EXPECT_EQ(failureOf([&] { still(dir.file("none.mp4"), 0, 10); }), "无法读取视频轨");
}

}  // namespace
}  // namespace lumo
