// Sampling pictures: the cheapest frame within the tolerance (a key frame when there is one,
// otherwise the earliest), upright, exact size; Sampler agrees with sample; matte and still.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/failure.h"
#include "media/jpeg.h"
#include "media/pixels.h"
#include "source/source.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::frameIndexFromLuma;
using testing::frameIndexOfJpeg;
using testing::makePhoto;
using testing::makeVideo;
using testing::TempDir;
using testing::VideoOptions;

using testing::failureOf;

// The frames of a clip as the ffprobe command lists its packets: presentation time (in seconds,
// worked out from the stream's time base as the reader does) and whether the container marks
// it as a key frame, in decode order.
struct Frames {
    struct Frame {
        double seconds;
        int number;  // on the clip's steady frame clock
        bool key;
    };
    std::vector<Frame> all;
    std::vector<int> keys;  // frame numbers, in order
};

Frames framesOf(const std::string& path, double fps) {
    std::string base =
        testing::runOrThrow({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=time_base", "-of", "csv=p=0", path});
    size_t slash = base.find('/');
    double unit =
        std::stoi(base.substr(0, slash)) / static_cast<double>(std::stoi(base.substr(slash + 1)));
    std::string out =
        testing::runOrThrow({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts,flags", "-of", "csv=p=0", path});
    Frames frames;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        double seconds = static_cast<double>(std::stoll(line.substr(0, comma))) * unit;
        bool key = line.find('K', comma) != std::string::npos;
        int number = static_cast<int>(std::lround(seconds * fps));
        frames.all.push_back({seconds, number, key});
        if (key) frames.keys.push_back(number);
    }
    return frames;
}

// The frame the sampling rule picks for `at`: among the frames within 0.2 s of it, the key frame
// nearest it (the earlier of two equally near), otherwise the earliest; -1 when none.
int expectedFrame(const Frames& frames, double at) {
    const Frames::Frame* key = nullptr;
    const Frames::Frame* earliest = nullptr;
    for (const Frames::Frame& f : frames.all) {
        if (!(std::fabs(f.seconds - at) <= 0.2)) continue;
        if (!earliest || f.seconds < earliest->seconds) earliest = &f;
        if (f.key && (!key || std::fabs(f.seconds - at) < std::fabs(key->seconds - at) - 1e-9))
            key = &f;
    }
    if (key) return key->number;
    return earliest ? earliest->number : -1;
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

// The clip's picture changes abruptly every 24 frames, so the encoder adds key frames there
// besides its own: windows with no key frame, with one away from the time and with two occur.
TEST_F(SampleTest, CheapestFrameWithinTheTolerance) {
    Source source(clip);
    Frames frames = framesOf(clip, 30);
    ASSERT_EQ(frames.all.size(), 300u);
    ASSERT_GE(frames.keys.size(), 3u);
    int key = frames.keys[1];  // a key frame after the first
    ASSERT_GT(key, 12);
    auto keysWithin = [&](double at) {
        int count = 0;
        for (int n : frames.keys) count += std::fabs(n - at * 30) <= 6 + 1e-6;
        return count;
    };
    ASSERT_EQ(keysWithin(key / 30.0 + 0.31), 0) << "key frames too close together for this test";
    ASSERT_EQ(keysWithin(key / 30.0 + 0.201), 0);
    struct Case {
        double at;
        int frame;
    } cases[] = {
        {0, 0},                         // the first frame is a key frame
        {0.19, 0},                      // a key frame in the tolerance beats nearer frames
        {key / 30.0, key},              // a key frame exactly at the time
        {key / 30.0 - 0.199, key},      // ... at the very end of the tolerance
        {key / 30.0 + 0.199, key},      // ... at its very start
        {key / 30.0 + 0.201, key + 1},  // ... just out of reach: the earliest frame
        {key / 30.0 - 0.15, key},       // ... after the time
        {key / 30.0 + 0.19, key},       // ... before it
        {key / 30.0 + 0.31, key + 4},   // no key frame: the earliest frame, 0.133 s after the key
        {9.99, expectedFrame(frames, 9.99)},  // near the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        Sample sample = source.sample(c.at, 160, 120);
        EXPECT_EQ(frameIndexOfJpeg(sample.jpeg), c.frame);
        EXPECT_NEAR(sample.at, c.frame / 30.0, 1e-6);
        EXPECT_LE(std::fabs(sample.at - c.at), 0.2 + 1e-6);
        media::Image image = media::decodeJpeg(sample.jpeg);
        EXPECT_EQ(image.width(), 160);
        EXPECT_EQ(image.height(), 120);
    }
    // Every kind of window along the whole clip, against the rule worked out from the packets.
    int withKey = 0, withTwoKeys = 0, withoutKey = 0, keyNotNearest = 0;
    for (double at = 0.013; at < 10; at += 0.117) {
        SCOPED_TRACE(at);
        int expected = expectedFrame(frames, at);
        Sample sample = source.sample(at, 64, 48);
        EXPECT_EQ(frameIndexOfJpeg(sample.jpeg), expected);
        EXPECT_NEAR(sample.at, expected / 30.0, 1e-6);
        int keys = keysWithin(at);
        withKey += keys > 0;
        withTwoKeys += keys > 1;
        withoutKey += keys == 0;
        keyNotNearest += keys > 0 && expected != static_cast<int>(std::lround(at * 30));
    }
    EXPECT_GT(withKey, 5);
    EXPECT_GT(withoutKey, 5);
    EXPECT_GT(keyNotNearest, 5);
    EXPECT_EQ(withTwoKeys, 0);  // key frames 0.8 s apart; two in a window: see below
}

// Frames 0.5 s apart leave times with no frame within the tolerance: those get the frame on
// display at the time (the last one starting at or before it), from sample and Sampler alike.
TEST(Sample, NoFrameWithinTheTolerance) {
    TempDir dir;
    std::string path = makeVideo(dir.path(), "slow.mp4", {.fps = 2, .seconds = 2});
    Source source(path);
    Sample fresh = source.sample(0.25, 32, 24);
    EXPECT_EQ(frameIndexOfJpeg(fresh.jpeg), 0);
    EXPECT_EQ(fresh.at, 0);
    Sampler sampler(source);
    EXPECT_EQ(frameIndexOfJpeg(sampler.sample(0.1, 32, 24).jpeg), 0);
    Sample shown = sampler.sample(0.75, 32, 24);
    EXPECT_EQ(frameIndexOfJpeg(shown.jpeg), 1);
    EXPECT_NEAR(shown.at, 0.5, 1e-6);
    EXPECT_EQ(shown.jpeg, source.sample(0.75, 32, 24).jpeg);
    Sample sample = sampler.sample(0.85, 32, 24);  // 1.0 s is the only frame within reach
    EXPECT_EQ(frameIndexOfJpeg(sample.jpeg), 2);
    EXPECT_NEAR(sample.at, 1.0, 1e-6);
    Sample last = sampler.sample(1.99, 32, 24);  // the last frame (1.5 s) shows to the end
    EXPECT_EQ(frameIndexOfJpeg(last.jpeg), 3);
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
        Frames frames = framesOf(path, 30);
        Sampler sampler(source);
        // Close steps (walk), the same frame twice, a step inside the skipped tail, long jumps
        // (seek), the end, then a time earlier than the last one (starts over), and steps of
        // about a second as analysis takes them.
        std::vector<double> times{0.0, 0.1,  0.16, 0.47, 0.5, 1.0, 1.5,  2.9, 3.1,
                                  6.5, 6.52, 9.9,  9.96, 4.0, 4.2, 4.25, 4.3};
        for (double at = 4.9; at < 10; at += 0.93) times.push_back(at);
        // Two key frames within reach of one time: the nearer one, the earlier one at equal
        // distance.
        std::vector<std::pair<double, int>> pairs;
        for (size_t i = 0; i + 1 < frames.keys.size(); ++i) {
            int a = frames.keys[i], b = frames.keys[i + 1];
            if (b - a > 12) continue;
            double middle = (a + b) / 60.0;
            pairs.insert(pairs.end(), {{middle - 0.01, a}, {middle, a}, {middle + 0.01, b}});
        }
        if (path == shortGop) {
            ASSERT_FALSE(pairs.empty());
        }
        for (auto [at, key] : pairs) {
            SCOPED_TRACE(at);
            ASSERT_EQ(expectedFrame(frames, at), key);
            EXPECT_EQ(frameIndexOfJpeg(source.sample(at, 96, 72).jpeg), key);
        }
        for (double at : times) {
            SCOPED_TRACE(at);
            Sample walked = sampler.sample(at, 96, 72);
            Sample fresh = source.sample(at, 96, 72);
            EXPECT_EQ(walked.at, fresh.at);
            EXPECT_EQ(walked.jpeg, fresh.jpeg);
            EXPECT_EQ(frameIndexOfJpeg(walked.jpeg), expectedFrame(frames, at));
        }
    }
}

// A pair: the picture is exactly the sample, its glance is its own frame and the neighbour's the
// very frame before it (after it, at a key frame), on long and short GOPs, at key frames and
// between them, and a plain sample after a pair is the sample still.
TEST_F(SampleTest, PairIsTheSampleAndTheFrameBeside) {
    std::string shortB =
        makeVideo(dir->path(), "pair-b.mp4",
                  {.width = 96, .height = 64, .seconds = 10, .keyframeInterval = 15, .bFrames = 3});
    for (const std::string& path : {clip, shortB}) {
        SCOPED_TRACE(path);
        Source source(path);
        const Frames frames = framesOf(path, 30);
        Sampler sampler(source);
        std::vector<double> times;
        for (double at = 0.5; at < 10; at += 0.83) times.push_back(at);
        for (int key : frames.keys) {
            if (key > 0 && key < 290) times.push_back(key / 30.0);
        }
        std::sort(times.begin(), times.end());
        int before = 0, after = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            const double at = times[i];
            SCOPED_TRACE(at);
            const Sample fresh = source.sample(at, 96, 72);
            if (i % 3 == 2) {
                const Sample plain = sampler.sample(at, 96, 72);
                EXPECT_EQ(plain.jpeg, fresh.jpeg);
                continue;
            }
            // A glance as large as the clip keeps the frame number readable.
            const Sampler::Pair pair = sampler.samplePair(at, 96, 72, 320);
            EXPECT_EQ(pair.sample.at, fresh.at);
            EXPECT_EQ(pair.sample.jpeg, fresh.jpeg);
            ASSERT_TRUE(pair.glance.has_value());
            ASSERT_TRUE(pair.neighbour.has_value());
            const int first = frameIndexOfJpeg(pair.sample.jpeg);
            auto number = [&source](const Sampler::Glance& g) {
                EXPECT_EQ(g.grey.format(), media::PixelFormat::Gray8);
                EXPECT_EQ(g.grey.width(), source.info().width);
                EXPECT_EQ(g.grey.height(), source.info().height);
                return frameIndexFromLuma(g.grey.data(), g.grey.width(), g.grey.height(),
                                          g.grey.stride());
            };
            EXPECT_EQ(number(*pair.glance), first);
            EXPECT_EQ(pair.glance->at, pair.sample.at);
            const bool key = std::count(frames.keys.begin(), frames.keys.end(), first) > 0;
            const int beside = key ? first + 1 : first - 1;
            EXPECT_EQ(number(*pair.neighbour), beside);
            EXPECT_NEAR(pair.neighbour->at - pair.sample.at, (beside - first) / 30.0, 1e-3);
            ++(key ? after : before);
        }
        EXPECT_GT(before, 0);
        EXPECT_GT(after, 0);
    }
}

// A glance shrinks the luma by the smallest whole factor that fits the side, and turns it
// upright as the sample is (the clip's bright corner block lies where the sample shows it).
TEST_F(SampleTest, GlanceShrinksByAWholeFactorAndStandsUpright) {
    const std::string turned =
        makeVideo(dir->path(), "turned.mp4", {.width = 96, .height = 64, .rotation = 90});
    // The quarter (0 top left, 1 top right, 2 bottom left, 3 bottom right) brightest on average.
    auto brightest = [](const uint8_t* grey, int width, int height, int stride, int step) {
        double sums[4] = {};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                sums[(y >= height / 2) * 2 + (x >= width / 2)] +=
                    grey[static_cast<ptrdiff_t>(y) * stride + x * step];
            }
        }
        return static_cast<int>(std::max_element(sums, sums + 4) - sums);
    };
    struct Case {
        std::string path;
        int64_t side;
        int width, height;
    } cases[] = {{clip, 320, 320, 240}, {clip, 319, 160, 120}, {clip, 100, 80, 60},
                 {clip, 7, 6, 5},       {clip, 1, 1, 1},       {turned, 48, 32, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        Source source(c.path);
        Sampler sampler(source);
        const Sampler::Pair pair = sampler.samplePair(1.5, 32, 48, c.side);
        ASSERT_TRUE(pair.glance.has_value());
        ASSERT_TRUE(pair.neighbour.has_value());
        const media::Image& glance = pair.glance->grey;
        EXPECT_EQ(glance.width(), c.width);
        EXPECT_EQ(glance.height(), c.height);
        EXPECT_EQ(pair.neighbour->grey.width(), c.width);
        EXPECT_EQ(pair.neighbour->grey.height(), c.height);
        if (c.width < 8) continue;
        const media::Image picture = media::decodeJpeg(pair.sample.jpeg);
        EXPECT_EQ(
            brightest(glance.data(), glance.width(), glance.height(), glance.stride(), 1),
            brightest(picture.data(), picture.width(), picture.height(), picture.stride(), 4));
    }
    // A 10-bit clip's glance reads the top bits of its luma: its 8-bit twin's glance.
    const std::string deep = dir->path() + "/deep.mp4";
    testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-t", "1", "-c:v",
                         "libx264", "-preset", "veryfast", "-qp", "0", "-pix_fmt", "yuv420p10le",
                         deep});
    const auto glance = [](const std::string& path) {
        Source source(path);
        Sampler sampler(source);
        return sampler.samplePair(0, 32, 24, 80).glance->grey;
    };
    const media::Image shallow = glance(clip), deeper = glance(deep);
    ASSERT_EQ(deeper.width(), shallow.width());
    double difference = 0;
    for (int y = 0; y < shallow.height(); ++y) {
        for (int x = 0; x < shallow.width(); ++x) {
            difference += std::abs(int{shallow.row(y)[x]} - int{deeper.row(y)[x]});
        }
    }
    EXPECT_LT(difference / (shallow.width() * shallow.height()), 1.0);

    Source source(clip);
    Sampler sampler(source);
    EXPECT_EQ(failureOf([&] { sampler.samplePair(1.5, 96, 72, 0); }), "无效采样范围");
}

TEST_F(SampleTest, WalkSplitsAtAKeyFrameAndGivesTheSamePictures) {
    // Three times are too few to cut.
    std::string few = makeVideo(dir->path(), "few.mp4", {.width = 96, .height = 64, .fps = 10});
    std::string photo = makePhoto(dir->path(), "walk.png", {.width = 40, .height = 30});
    struct Case {
        std::string path;
        bool cut;
    } cases[] = {{clip, true}, {few, false}, {photo, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Source source(c.path);
        std::vector<double> times;
        for (double at = 0.3; at < source.info().seconds || times.empty(); at += 0.8) {
            times.push_back(at);
        }
        SampleWalk walk(source, times, 96, 72);
        EXPECT_EQ(walk.stretches() > 1, c.cut) << walk.stretches();
        for (double at : times) {
            SCOPED_TRACE(at);
            Sample walked = walk.next();
            Sample fresh = source.sample(at, 96, 72);
            EXPECT_EQ(walked.at, fresh.at);
            EXPECT_EQ(walked.jpeg, fresh.jpeg);
        }
        EXPECT_EQ(failureOf([&] { walk.next(); }), "无效采样范围");  // the list is used up
    }

    // A time the clip does not reach fails when its turn comes, not before, and stays failed.
    Source source(clip);
    std::vector<double> times{0.5, 1.5, 2.5, 6.5, 7.5, 12.0, 8.5};
    SampleWalk walk(source, times, 96, 72);
    ASSERT_GT(walk.stretches(), 1);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(walk.next().jpeg, source.sample(times[i], 96, 72).jpeg);
    EXPECT_EQ(failureOf([&] { walk.next(); }), "时间超出视频");
    EXPECT_EQ(failureOf([&] { walk.next(); }), "时间超出视频");

    // Given up early: the walks stop with it.
    { SampleWalk abandoned(source, times, 96, 72); }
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
        int frame = static_cast<int>(std::lround(sample.at * 30));
        ASSERT_NEAR(sample.at, 0.5, 0.2 + 1e-6);
        std::string reference =
            testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf",
                                 "select=eq(n\\," + std::to_string(frame) + ")", "-frames:v", "1",
                                 "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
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
        EXPECT_EQ(testing::frameIndex(back.data(), back.width(), back.height(), back.stride()),
                  frame);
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
        // 960 × 540 sources (small to make): a row of the 180-row measure is 3 source rows.
        {"bands18.mp4", 54, 54, 57},  // 18 of 180 rows each: one more row, in source pixels
        {"top.mp4", 54, 0, 0},        // a band only at the top
        {"uneven.mp4", 30, 42, 0},    // 10 and 14 rows: too different
        {"thin.mp4", 6, 6, 0},        // 2 rows: too thin
        {"black.mp4", 270, 270, 0},   // all black: the bands reach their limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(makeVideo(dir.path(), c.name,
                                {.width = 960,
                                 .height = 540,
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
    Frames frames = framesOf(clip, 30);
    media::Image image = still(clip, 0.5, 160);
    EXPECT_EQ(image.width(), 160);
    EXPECT_EQ(image.height(), 90);
    EXPECT_EQ(testing::frameIndex(image.data(), image.width(), image.height(), image.stride()),
              expectedFrame(frames, 0.5));
    // Beyond the end: the picture sampled 40 ms before the end (1.96 s).
    image = still(clip, 99, 160);
    int last = expectedFrame(frames, 1.96);
    EXPECT_GE(last, 53);
    EXPECT_EQ(testing::frameIndex(image.data(), image.width(), image.height(), image.stride()),
              last);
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

// The thumbnails of a movie whose shots start on key frames: one walk per shot (each decoding
// from its own shot's key frame), several at once, and every picture exactly what `still` gives
// for its time — also for a repeated time, a shot too short to be cut off, and a time past the
// end; a photo gives its one picture for every time.
TEST(Still, ManyAtOnceAreEachTheStillOfTheirTime) {
    TempDir dir;
    // Shots of one second, each starting on a key frame (as the renderer writes them).
    const std::string movie = makeVideo(
        dir.path(), "movie.mp4",
        {.width = 320, .height = 180, .fps = 30, .seconds = 8, .keyframeInterval = 30,
         .bFrames = 0});
    const std::vector<double> middles{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
    WalkShape shape;
    shape.leastPerStretch = 1;
    shape.mostStretches = middles.size();
    shape.workers = 2;
    shape.decoderThreads = 2;
    {
        // Cut at (nearly) every shot's key frame — the encoder may move one by a scene cut — where
        // the sampling walk makes four stretches at most.
        SampleWalk walk(Source(movie), middles, 96, 54, {}, shape);
        EXPECT_GE(walk.stretches(), static_cast<int>(middles.size()) - 1);
    }
    const std::vector<double> times{0.5, 1.5, 1.5, 1.6, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 9.0};
    const std::vector<media::Image> pictures = stills(movie, times, 160);
    ASSERT_EQ(pictures.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(times[i]);
        const media::Image alone = still(movie, times[i], 160);
        ASSERT_EQ(pictures[i].width(), alone.width());
        ASSERT_EQ(pictures[i].height(), alone.height());
        for (int y = 0; y < alone.height(); ++y) {
            ASSERT_EQ(std::memcmp(pictures[i].row(y), alone.row(y),
                                  static_cast<size_t>(alone.width()) * 4),
                      0)
                << "row " << y;
        }
    }
    const std::string photo = makePhoto(dir.path(), "p.png", {.width = 40, .height = 30});
    const std::vector<media::Image> still3 = stills(photo, {0, 1, 2}, 20);
    ASSERT_EQ(still3.size(), 3u);
    for (const media::Image& picture : still3) {
        EXPECT_EQ(picture.width(), 20);
        EXPECT_EQ(std::memcmp(picture.row(7), still3[0].row(7), 80), 0);
    }
    EXPECT_TRUE(stills(movie, {}, 160).empty());
}

}  // namespace
}  // namespace lumo
