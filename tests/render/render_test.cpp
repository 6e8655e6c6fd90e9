// Whole renders from generated sources, read back with the ffmpeg command: length, frame count,
// timestamps, size, which source frame appears where, framing, letterbox trim, rotation,
// captions, sound level and silence, progress and the diagnostic lines.

#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "source/source.h"

namespace lumo {
namespace {

using test::fixtures;

Shot shot(const std::string& asset, int64_t start, int64_t frames, double fx = 0.5, double fy = 0.5,
          double gain = 1.0, const std::string& caption = "") {
    return Shot{asset, start, frames, fx, fy, gain, caption};
}

struct Probe {
    int64_t width = 0, height = 0;
    std::vector<int64_t> pts;
    int64_t timeBaseNum = 0, timeBaseDen = 0;
    double duration = 0;
    bool audio = false;
};

Probe probe(const std::string& movie) {
    Probe p;
    std::istringstream stream(test::capture(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height,time_base "
        "-of default=nw=1 " +
        test::quote(movie)));
    std::string line;
    while (std::getline(stream, line)) {
        if (line.rfind("width=", 0) == 0) p.width = std::stoll(line.substr(6));
        if (line.rfind("height=", 0) == 0) p.height = std::stoll(line.substr(7));
        if (line.rfind("time_base=", 0) == 0) {
            const std::string base = line.substr(10);
            p.timeBaseNum = std::stoll(base.substr(0, base.find('/')));
            p.timeBaseDen = std::stoll(base.substr(base.find('/') + 1));
        }
    }
    std::istringstream packets(
        test::capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 " +
                      test::quote(movie)));
    while (std::getline(packets, line)) {
        if (!line.empty()) p.pts.push_back(std::stoll(line));
    }
    std::sort(p.pts.begin(), p.pts.end());
    p.duration =
        std::stod(test::capture("ffprobe -v error -show_entries format=duration "
                                "-of csv=p=0 " +
                                test::quote(movie)));
    p.audio = test::capture(
                  "ffprobe -v error -select_streams a -show_entries stream=codec_name "
                  "-of csv=p=0 " +
                  test::quote(movie))
                  .find("aac") != std::string::npos;
    return p;
}

void expectFrameClock(const Probe& p, int64_t total) {
    ASSERT_EQ(static_cast<int64_t>(p.pts.size()), total);
    for (int64_t k = 0; k < total; ++k) {
        // pts × num / den = k / 30, exactly.
        ASSERT_EQ(p.pts[static_cast<size_t>(k)] * p.timeBaseNum * 30, k * p.timeBaseDen) << k;
    }
    EXPECT_NEAR(p.duration, static_cast<double>(total) / 30.0, 1.0 / 30.0);
    EXPECT_TRUE(p.audio);
}

double meanRows(const std::vector<uint8_t>& grey, int width, int from, int to) {
    double sum = 0;
    for (int y = from; y < to; ++y) {
        for (int x = 0; x < width; ++x) sum += grey[static_cast<size_t>(y) * width + x];
    }
    return sum / ((to - from) * width);
}

// The wide movie: 451 frames of counters at three rates, a photo with and without a caption, a
// 4:3 clip framed at its top and at its middle, and a quieter shot.
class WideRender : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const auto& f = fixtures();
        folder_ = test::freshFolder("wide");
        movie_ = folder_ + "/movie.mp4";
        const std::map<std::string, Source> sources = {{"0", Source(f.counter30)},
                                                       {"1", Source(f.counter24)},
                                                       {"2", Source(f.counter60)},
                                                       {"3", Source(f.photo)},
                                                       {"4", Source(f.tall)}};
        const Plan plan{"16:9",
                        {shot("0", 15, 90), shot("1", 0, 60), shot("2", 0, 60), shot("3", 0, 60),
                         shot("3", 0, 60, 0.5, 0.5, 1.0, "字幕测试"), shot("4", 0, 60, 0.5, 0.0),
                         shot("4", 0, 30, 0.5, 0.5), shot("0", 300, 31, 0.5, 0.5, 0.5)}};
        RenderSettings settings;
        settings.diagnostics = [](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
        render(
            plan, sources, movie_,
            [](int64_t done, int64_t total) { progress_.emplace_back(done, total); }, settings);
        frames_ = test::greyFrames(movie_, 320, 180);
    }

    static inline std::string folder_, movie_;
    static inline std::vector<std::vector<uint8_t>> frames_;
    static inline std::vector<std::pair<int64_t, int64_t>> progress_;
    static inline std::vector<std::string> lines_;
    static inline std::mutex mutex_;
};

TEST_F(WideRender, LengthFrameClockSizeAndSound) {
    const Probe p = probe(movie_);
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    expectFrameClock(p, 451);
    EXPECT_EQ(frames_.size(), 451u);
    // Only the movie is left in the folder: no working file.
    EXPECT_EQ(test::listFolder(folder_), std::vector<std::string>{"movie.mp4"});
}

// Every shot starts on a key frame of the movie (a sync sample of the MP4, an IDR picture), also
// where the picture does not change at the cut (the same photo with and without its caption).
TEST_F(WideRender, EveryShotStartsOnAKeyFrame) {
    const Probe p = probe(movie_);
    std::istringstream packets(test::capture(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts,flags -of csv=p=0 " +
        test::quote(movie_)));
    std::vector<int64_t> keys;
    std::string line;
    while (std::getline(packets, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
        const int64_t pts = std::stoll(line.substr(0, comma));
        keys.push_back(pts * p.timeBaseNum * 30 / p.timeBaseDen);
    }
    for (int64_t start : {0, 90, 150, 210, 270, 330, 390, 420}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), start), keys.end()) << "shot at " << start;
    }
    // Key frames where the encoder would put them besides, but not every frame.
    EXPECT_LT(keys.size(), 40u);
    std::istringstream frames(test::capture(
        "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,pict_type "
        "-of csv=p=0 " +
        test::quote(movie_)));
    int64_t n = 0;
    int64_t idr = 0;
    while (std::getline(frames, line)) {
        if (line.empty()) continue;  // the first frame's side data ends in an empty line
        if (line.rfind("1,I", 0) == 0 &&
            std::find(keys.begin(), keys.end(), n) != keys.end()) {
            ++idr;
        }
        ++n;
    }
    EXPECT_EQ(n, 451);
    EXPECT_GE(idr, 8);
}

TEST_F(WideRender, EachFrameShowsTheSourceFrameOfItsTime) {
    ASSERT_EQ(frames_.size(), 451u);
    auto index = [&](size_t k) { return test::counterIndex(frames_[k], 320, 180, 0, 320); };
    for (int64_t j = 0; j < 90; ++j) EXPECT_EQ(index(j), 15 + j) << "30 fps, frame " << j;
    // 24 fps: the latest source frame not later than j / 30 s, so some repeat.
    for (int64_t j = 0; j < 60; ++j) EXPECT_EQ(index(90 + j), j * 24 / 30) << "24 fps, " << j;
    // 60 fps: every other source frame.
    for (int64_t j = 0; j < 60; ++j) EXPECT_EQ(index(150 + j), 2 * j) << "60 fps, " << j;
    for (int64_t j = 0; j < 31; ++j) EXPECT_EQ(index(420 + j), 300 + j) << "last shot, " << j;
}

TEST_F(WideRender, FocusAtTheTopKeepsTheTopEdge) {
    // The 4:3 clip's white band (top 40 of 480 rows) shows at the top with focus (0.5, 0) …
    const auto& top = frames_[360];
    EXPECT_GT(meanRows(top, 320, 0, 12), 200);
    EXPECT_LT(meanRows(top, 320, 20, 180), 150);
    // … and is cropped away (evenly top and bottom) with focus (0.5, 0.5).
    const auto& middle = frames_[405];
    EXPECT_LT(meanRows(middle, 320, 0, 4), 150);
    EXPECT_NEAR(meanRows(middle, 320, 0, 4), meanRows(middle, 320, 176, 180), 3);
}

TEST_F(WideRender, CaptionChangesOnlyItsBox) {
    const auto& plain = frames_[240];   // the photo without a caption
    const auto& titled = frames_[300];  // the same photo with one
    // Box of "字幕测试" on 1920 × 1080 in the 320 × 180 pictures: rows 152 … 165, columns ~139 …
    // 181.
    int64_t outsideWorst = 0, insideSum = 0, insideCount = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int diff = std::abs(int(plain[y * 320 + x]) - int(titled[y * 320 + x]));
            const bool nearBox = y >= 150 && y < 168 && x >= 134 && x < 186;
            const bool inBox = y >= 154 && y < 163 && x >= 142 && x < 178;
            if (!nearBox) outsideWorst = std::max<int64_t>(outsideWorst, diff);
            if (inBox) {
                insideSum += diff;
                ++insideCount;
            }
        }
    }
    EXPECT_LE(outsideWorst, 6);
    EXPECT_GT(insideSum / insideCount, 25);
    // The photo keeps its top-left block at the top-left (framed with focus 0.5 on 4:3 → 16:9).
    EXPECT_GT(plain[5 * 320 + 5], 200);
    EXPECT_LT(plain[5 * 320 + 300], 150);
    EXPECT_LT(plain[100 * 320 + 5], 150);
}

TEST_F(WideRender, SoundFollowsGainAndPhotosAreSilent) {
    const std::vector<int16_t> original = test::soundOf(fixtures().counter30);
    const double level = test::rms(original, 1.0, 3.0);
    ASSERT_GT(level, 2000);
    const std::vector<int16_t> sound = test::soundOf(movie_);
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 48000, 451 / 30.0, 0.03);
    EXPECT_NEAR(test::rms(sound, 0.2, 2.8) / level, 1.0, 0.1);     // first shot, gain 1
    EXPECT_NEAR(test::rms(sound, 14.1, 14.9) / level, 0.5, 0.06);  // last shot, gain 0.5
    EXPECT_LT(test::rms(sound, 7.1, 10.9), 20);                    // the photo shots
}

TEST_F(WideRender, ProgressEveryFifteenAndALineEveryThirty) {
    ASSERT_EQ(progress_.size(), 30u);  // 15, 30, …, 450; none for the last partial stretch
    for (size_t i = 0; i < progress_.size(); ++i) {
        EXPECT_EQ(progress_[i].first, static_cast<int64_t>(15 * (i + 1)));
        EXPECT_EQ(progress_[i].second, 451);
    }
    std::lock_guard lock(mutex_);
    ASSERT_EQ(lines_.size(), 15u);
    for (size_t i = 0; i < lines_.size(); ++i) {
        EXPECT_EQ(lines_[i], std::to_string(30 * (i + 1)) + "/451 frames\n");
    }
}

// The portrait movie: a letterboxed clip, a rotated phone clip and a counter kept at its left edge.
class TallRender : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const auto& f = fixtures();
        folder_ = test::freshFolder("tall");
        movie_ = folder_ + "/movie.mp4";
        const std::map<std::string, Source> sources = {
            {"a", Source(f.letterbox)}, {"b", Source(f.rotated)}, {"c", Source(f.counter30)}};
        const Plan plan{"9:16", {shot("a", 0, 100), shot("b", 0, 100), shot("c", 0, 250, 0.0)}};
        render(plan, sources, movie_);
        frames_ = test::greyFrames(movie_, 90, 160);
    }

    static inline std::string folder_, movie_;
    static inline std::vector<std::vector<uint8_t>> frames_;
};

TEST_F(TallRender, SizeAndFrameClock) {
    const Probe p = probe(movie_);
    EXPECT_EQ(p.width, 1080);
    EXPECT_EQ(p.height, 1920);
    expectFrameClock(p, 450);
}

TEST_F(TallRender, LetterboxRowsAreNeverShown) {
    ASSERT_EQ(frames_.size(), 450u);
    for (size_t k : {0u, 50u, 99u}) {
        EXPECT_GT(meanRows(frames_[k], 90, 0, 2), 200) << k;
        EXPECT_GT(meanRows(frames_[k], 90, 158, 160), 200) << k;
    }
}

TEST_F(TallRender, RotatedClipIsUpright) {
    // Ground truth: the ffmpeg command's own upright decoding of the same clip.
    const auto upright = test::greyFrames(fixtures().rotated, 90, 160);
    ASSERT_FALSE(upright.empty());
    const auto& ours = frames_[150];
    for (int band = 0; band < 8; ++band) {
        const int from = band * 20, to = from + 20;
        EXPECT_NEAR(meanRows(ours, 90, from, to), meanRows(upright[0], 90, from, to), 25)
            << "rows " << from << " … " << to;
    }
    // The fixture is not symmetric: its coded left quarter shows as the bottom quarter.
    EXPECT_GT(meanRows(upright[0], 90, 130, 160), 150);
    EXPECT_LT(meanRows(upright[0], 90, 0, 100), 60);
}

TEST_F(TallRender, FocusAtTheLeftKeepsTheLeftEdge) {
    // 202.5 of the counter's 640 columns are in view: bits 0 … 2 are whole.
    for (int64_t j = 0; j < 250; j += 7) {
        const int64_t shown = test::counterIndex(frames_[200 + j], 90, 160, 0, 90 * 640 / 202.5, 3);
        EXPECT_EQ(shown, j % 8) << j;
    }
}

// A plan that goes back and forth in long-GOP sources with B-frames (forward within a GOP,
// adjacent shots, back over frames already shown, a letterboxed source on the portrait canvas,
// a photo between) renders exactly the movie that measuring and decoding each shot by itself
// renders: the readers kept from shot to shot change how much is decoded, never a pixel.
TEST(RenderPaths, SharedReadersRenderTheSameMovieAsEachShotByItself) {
    const std::string folder = test::freshFolder("paths");
    const std::string counter = folder + "/counter.mp4", bars = folder + "/bars.mp4";
    const std::string x264 = " -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p ";
    test::run("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc2=s=640x360:r=30:d=12\" "
              "-f lavfi -i \"sine=f=440:r=48000:d=12\" -ac 2" +
              x264 + "-c:a aac -shortest " + test::quote(counter));
    test::run("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc2=s=640x360:r=30:d=8,"
              "drawbox=x=0:y=0:w=640:h=36:c=black:t=fill,"
              "drawbox=x=0:y=324:w=640:h=36:c=black:t=fill\"" +
              x264 + test::quote(bars));
    const std::map<std::string, Source> sources = {
        {"0", Source(counter)}, {"1", Source(bars)}, {"2", Source(fixtures().photo)}};
    const Plan plan{"9:16",
                    {shot("0", 30, 60, 0.3), shot("0", 96, 44), shot("0", 140, 40, 0.7),
                     shot("0", 60, 60), shot("1", 20, 100, 0.5, 0.5, 1.0, "来回"),
                     shot("1", 130, 12), shot("2", 0, 30), shot("0", 200, 60, 0.2),
                     shot("0", 190, 30), shot("1", 0, 30), shot("1", 30, 24)}};
    RenderSettings settings;
    settings.preset = "ultrafast";
    settings.diagnostics = {};
    const std::string shared = folder + "/shared.mp4", alone = folder + "/alone.mp4";
    render(plan, sources, shared, {}, settings);
    settings.shareReaders = false;
    render(plan, sources, alone, {}, settings);
    const auto sharedFrames = test::greyFrames(shared, 90, 160);
    const auto aloneFrames = test::greyFrames(alone, 90, 160);
    ASSERT_EQ(sharedFrames.size(), 490u);
    EXPECT_TRUE(sharedFrames == aloneFrames);
    EXPECT_EQ(test::capture("cmp " + test::quote(shared) + " " + test::quote(alone) +
                            " && echo same"),
              "same\n");
}

// 10-bit HLG sources on the portrait canvas, whose shots' frames are converted on the way to
// their letterbox pictures (one without bars, one with), render exactly the movie that reading
// each shot by itself renders.
TEST(RenderPaths, HdrFramesConvertedAheadRenderTheSameMovie) {
    const std::string folder = test::freshFolder("hdr-paths");
    const std::string plain = folder + "/plain.mp4", bars = folder + "/bars.mp4";
    auto hlg = [](const std::string& path, const std::string& boxes) {
        test::run("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc2=s=1920x1080:r=30:d=4" + boxes +
                  ",zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=2020:m=2020_ncl,"
                  "format=yuv420p10le\" -c:v libx265 -preset ultrafast -x265-params "
                  "log-level=error:keyint=250:bframes=3:colorprim=bt2020:"
                  "transfer=arib-std-b67:colormatrix=bt2020nc " +
                  test::quote(path));
    };
    hlg(plain, "");
    hlg(bars, ",drawbox=x=0:y=0:w=1920:h=108:c=black:t=fill,"
              "drawbox=x=0:y=972:w=1920:h=108:c=black:t=fill");
    const std::map<std::string, Source> sources = {{"0", Source(plain)}, {"1", Source(bars)}};
    const Plan plan{"9:16", {shot("0", 10, 100, 0.3), shot("1", 0, 110), shot("0", 0, 40, 0.8),
                             shot("0", 110, 10), shot("1", 0, 120, 0.2), shot("0", 0, 80, 0.6)}};
    RenderSettings settings;
    settings.preset = "ultrafast";
    const std::string shared = folder + "/shared.mp4", alone = folder + "/alone.mp4";
    render(plan, sources, shared, {}, settings);
    settings.shareReaders = false;
    render(plan, sources, alone, {}, settings);
    EXPECT_EQ(test::capture("cmp " + test::quote(shared) + " " + test::quote(alone) +
                            " && echo same"),
              "same\n");
}

}  // namespace
}  // namespace lumo
