// What the cloud job sends: pictures per source, their sizes and times, sound clips only when
// allowed, the length limit and the cancellation points — built from real generated media.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <stop_token>
#include <thread>

#include "assistant/zephra.h"
#include "fixtures.h"

namespace lumo {
namespace {

using assistant_test::photo;
using assistant_test::video;

// Width and height from the frame header of JPEG bytes; {0, 0} when there is none.
Size jpegSize(const Bytes& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return {};
        const uint8_t marker = jpeg[i + 1];
        const size_t length = (size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            return {(int64_t{jpeg[i + 7]} << 8) | jpeg[i + 8],
                    (int64_t{jpeg[i + 5]} << 8) | jpeg[i + 6]};
        }
        i += 2 + length;
    }
    return {};
}

struct Clip {
    double start;
    double length;
};

// What one source must become in the request.
struct Expect {
    std::string file;
    int64_t pictures;
    int64_t width;
    int64_t height;
    std::optional<Clip> clip;
};

struct Row {
    std::string name;
    bool audio;
    std::vector<Expect> sources;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

std::map<std::string, Source> open(const std::vector<Expect>& expects) {
    std::map<std::string, Source> sources;
    for (size_t i = 0; i < expects.size(); ++i)
        sources.emplace(std::to_string(i), Source(expects[i].file));
    return sources;
}

ZephraJob jobFor(size_t count, bool audio) {
    return ZephraJob{std::vector<std::string>(count, "x"), "brief", 450, "16:9", audio, {}, {}, 1};
}

class Budgets : public testing::TestWithParam<Row> {};

TEST_P(Budgets, PicturesSizesTimesAndClips) {
    const Row& row = GetParam();
    const auto sources = open(row.sources);
    const CloudJob body = request(jobFor(row.sources.size(), row.audio), sources);

    ASSERT_EQ(body.assets.size(), row.sources.size());
    int64_t pictures = 0;
    for (size_t i = 0; i < row.sources.size(); ++i) {
        SCOPED_TRACE("source " + std::to_string(i) + " " + row.sources[i].file);
        const Expect& expect = row.sources[i];
        const Source& source = sources.at(std::to_string(i));
        const CloudAsset& asset = body.assets[i];
        const Info& info = source.info();

        Info described = info;
        described.audio = expect.clip.has_value();
        EXPECT_EQ(asset.info, described);

        ASSERT_EQ(static_cast<int64_t>(asset.frames.size()), expect.pictures);
        pictures += expect.pictures;
        for (int64_t j = 0; j < expect.pictures; ++j) {
            const double at = info.seconds * (static_cast<double>(j) + 0.5) /
                              static_cast<double>(expect.pictures);
            const CloudFrame& frame = asset.frames[static_cast<size_t>(j)];
            const std::optional<Bytes> jpeg = unbase64(frame.jpeg);
            ASSERT_TRUE(jpeg.has_value());
            const Size size = jpegSize(*jpeg);
            EXPECT_EQ(size.width, expect.width);
            EXPECT_EQ(size.height, expect.height);
            // The very picture (and reported time) that sampling gives at the middle of slice j.
            const Sample reference = source.sample(at, expect.width, expect.height);
            EXPECT_EQ(frame.seconds, reference.at) << "picture " << j;
            EXPECT_EQ(*jpeg, reference.jpeg) << "picture " << j;
            if (info.still) {
                EXPECT_EQ(frame.seconds, 0);
            } else {
                EXPECT_NEAR(frame.seconds, at, 0.2) << "picture " << j;
            }
        }

        if (!expect.clip) {
            EXPECT_FALSE(asset.wav.has_value());
            continue;
        }
        ASSERT_TRUE(asset.wav.has_value());
        const std::optional<Bytes> wav = unbase64(*asset.wav);
        ASSERT_TRUE(wav.has_value());
        const auto samples = static_cast<size_t>(std::llround(48000 * expect.clip->length));
        EXPECT_EQ(wav->size(), 44 + samples * 4);
        EXPECT_EQ(*wav, wave(source.pcm(expect.clip->start, expect.clip->length)));
    }
}

std::vector<Expect> repeated(int times, const Expect& expect) {
    return std::vector<Expect>(times, expect);
}

std::vector<Expect> twenty() {
    const std::string ten = video(10, 640, 360, true);
    const std::string one = video(1, 360, 640, true);
    const std::string quiet = video(3, 320, 240, false);
    const std::string picture = photo(400, 300, "jpg");
    std::vector<Expect> out;
    for (int i = 0; i < 5; ++i) {
        out.push_back({ten, 2, 448, 252, Clip{4.6, 0.8}});
        out.push_back({one, 1, 252, 448, Clip{0.1, 0.8}});
        out.push_back({quiet, 2, 320, 240, std::nullopt});
        out.push_back({picture, 1, 400, 300, std::nullopt});
    }
    return out;
}

std::vector<Row> rows() {
    const std::string minute = video(60, 640, 360, true, 250);  // long GOP: pictures walk forward
    const std::string ten = video(10, 640, 360, true);
    const std::string twelve = video(12, 640, 360, true);
    const std::string brief = video(0.4, 360, 640, true);
    const std::string quiet = video(3, 320, 240, false);
    const std::string picture = photo(400, 300, "jpg");
    const std::string flat = photo(896, 3, "png");
    const std::string tiny = photo(5, 3, "png");
    return {
        {"OneMinuteVideo", true, {{minute, 28, 448, 252, Clip{27.5, 5.0}}}},
        {"OneMinuteVideoWithoutSound", false, {{minute, 28, 448, 252, std::nullopt}}},
        {"OneShortPortraitVideo", true, {{brief, 1, 252, 448, Clip{0.0, 0.4}}}},
        {"VideoAndPhoto",
         true,
         {{ten, 10, 448, 252, Clip{2.5, 5.0}}, {picture, 1, 400, 300, std::nullopt}}},
        {"ThreeVideos", true, repeated(3, {ten, 9, 448, 252, Clip{2.5, 5.0}})},
        {"FourSources",
         true,
         {{twelve, 7, 448, 252, Clip{4.0, 4.0}},
          {picture, 1, 400, 300, std::nullopt},
          {quiet, 3, 320, 240, std::nullopt},
          {ten, 7, 448, 252, Clip{3.0, 4.0}}}},
        {"FiveSources",
         true,
         {{twelve, 5, 448, 252, Clip{4.4, 3.2}},
          {brief, 1, 252, 448, Clip{0.0, 0.4}},
          {flat, 1, 448, 2, std::nullopt},
          {tiny, 1, 5, 3, std::nullopt},
          {quiet, 3, 320, 240, std::nullopt}}},
        {"TwentySources", true, twenty()},
    };
}

INSTANTIATE_TEST_SUITE_P(SourceCounts, Budgets, testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

TEST(Request, CopiesTheJobAndNeverSendsTheFileNames) {
    const auto sources = open({{photo(400, 300, "jpg"), 1, 400, 300, std::nullopt}});
    Plan previous{"9:16", {Shot{"0", 0, 90, 0.5, 0.5, 1.0, "旧"}}};
    const ZephraJob job{
        {"/home/someone/secret name.jpg"}, "只改这一镜", 90, "9:16", true, previous, 0, {}};
    const CloudJob body = request(job, sources);
    EXPECT_EQ(body.brief, job.brief);
    EXPECT_EQ(body.frames, 90);
    EXPECT_EQ(body.ratio, "9:16");
    EXPECT_TRUE(body.audio);
    EXPECT_EQ(body.previous, previous);
    EXPECT_EQ(body.target, 0);
    EXPECT_FALSE(body.rhythm.has_value());
    EXPECT_EQ(writeJson(body).find("secret name"), std::string::npos);
}

TEST(Request, LengthLimitCountsEverySource) {
    const std::string long1 = video(91, 64, 64, false);
    std::map<std::string, Source> sources;
    sources.emplace("0", Source(long1));
    sources.emplace("1", Source(long1));
    try {
        request(jobFor(2, false), sources);
        FAIL() << "182 s of sources were accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "Zephra 最多支持 3 分钟的素材，请减少素材后再试。");
    }
    // One of them alone is within the limit.
    sources.erase("1");
    EXPECT_EQ(request(jobFor(1, false), sources).assets.size(), 1u);
}

TEST(Request, MissingSourceFails) {
    std::map<std::string, Source> sources;
    sources.emplace("0", Source(photo(400, 300, "jpg")));
    sources.emplace("2", Source(photo(400, 300, "jpg")));
    try {
        request(jobFor(2, false), sources);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "素材不可用");
    }
}

TEST(Request, CancellationBeforeAndWhileSampling) {
    const auto sources = open({{video(10, 640, 360, true), 10, 448, 252, Clip{2.5, 5.0}},
                               {photo(400, 300, "jpg"), 1, 400, 300, std::nullopt}});
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(request(jobFor(2, true), sources, before.get_token()), Cancelled);

    // A stop from another thread while a long clip is being sampled ends the request soon.
    const auto longer = open({{video(60, 1280, 720, true), 28, 448, 252, Clip{27.5, 5.0}}});
    std::stop_source during;
    std::chrono::steady_clock::time_point stopped;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stopped = std::chrono::steady_clock::now();
        during.request_stop();
    });
    EXPECT_THROW(request(jobFor(1, true), longer, during.get_token()), Cancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
}

}  // namespace
}  // namespace lumo
