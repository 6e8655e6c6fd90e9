// The preview copy of an HDR video: which videos get one, its size, that its pictures are the
// render's own conversion of the source's, and that a stop or a refusal leaves nothing behind.
#include "render/preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/failure.h"
#include "media/pixels.h"
#include "media/video.h"
#include "render/cursor.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::TempDir;

// A 2 s 10-bit HEVC clip of a moving test picture, converted by zscale to `target` and tagged
// with `x265`, with sound; `rotate` sets the display rotation afterwards.
std::string hevcClip(const TempDir& dir, const std::string& name, const std::string& target,
                     const std::string& x265, int rotate = 0, const std::string& size = "320x180") {
    const std::string plain = dir.file(rotate ? "plain-" + name : name);
    testing::runOrThrow(
        {"ffmpeg",
         "-nostdin",
         "-v",
         "error",
         "-f",
         "lavfi",
         "-i",
         "testsrc2=size=" + size + ":rate=30:duration=2",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=330:sample_rate=48000:duration=2",
         "-vf",
         "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:" + target + ",format=yuv420p10le",
         "-c:v",
         "libx265",
         "-preset",
         "ultrafast",
         "-x265-params",
         "log-level=error:keyint=30:" + x265,
         "-c:a",
         "aac",
         "-ac",
         "2",
         "-shortest",
         plain});
    if (!rotate) return plain;
    const std::string turned = dir.file(name);
    testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", plain, "-c", "copy",
                         "-metadata:s:v:0", "rotate=" + std::to_string(rotate), turned});
    return turned;
}

// Mean absolute difference of two I420 pictures of one size over all three planes.
double difference(const media::Image& a, const media::Image& b) {
    double sum = 0;
    int64_t count = 0;
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < a.planeHeight(p); ++y) {
            for (int x = 0; x < a.planeWidth(p); ++x) {
                sum += std::abs(int{a.row(y, p)[x]} - int{b.row(y, p)[x]});
                ++count;
            }
        }
    }
    return sum / static_cast<double>(count);
}

// The mean level of one plane.
double mean(const media::Image& image, int plane) {
    double sum = 0;
    for (int y = 0; y < image.planeHeight(plane); ++y) {
        for (int x = 0; x < image.planeWidth(plane); ++x) sum += image.row(y, plane)[x];
    }
    return sum / (static_cast<double>(image.planeWidth(plane)) * image.planeHeight(plane));
}

TEST(PreviewCopy, SizesFitTheCanvasTurnedToThePicture) {
    struct Case {
        int64_t width, height;
        Size expected;
    };
    const Case cases[] = {
        {3840, 2160, {1280, 720}}, {2160, 3840, {720, 1280}}, {1920, 1440, {960, 720}},
        {320, 180, {320, 180}},    {333, 187, {334, 188}},    {4000, 1000, {1280, 320}},
    };
    for (const Case& c : cases) {
        const Size size = previewSize(c.width, c.height);
        EXPECT_EQ(size.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.expected.height) << c.width << "x" << c.height;
    }
}

// HLG, PQ and a turned HLG clip are copied as the render reads them; an SDR clip needs no copy.
TEST(PreviewCopy, HdrClipsAreCopiedThroughTheRendersConversion) {
    TempDir dir;
    const std::string hlgTags = "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc";
    struct Case {
        const char* name;
        std::string path;
        bool hdr;
        Size size;  // upright
    };
    const Case cases[] = {
        {"hlg",
         hevcClip(dir, "hlg.mp4", "t=arib-std-b67:p=2020:m=2020_ncl", hlgTags),
         true,
         {320, 180}},
        {"pq",
         hevcClip(dir, "pq.mp4", "t=smpte2084:p=2020:m=2020_ncl:npl=400",
                  "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:max-cll=400,200"),
         true,
         {320, 180}},
        {"turned hlg",
         hevcClip(dir, "turned.mp4", "t=arib-std-b67:p=2020:m=2020_ncl", hlgTags, 90),
         true,
         {180, 320}},
        // Larger than the copy: brought to its size before the conversion.
        {"hlg 1080p",
         hevcClip(dir, "large.mp4", "t=arib-std-b67:p=2020:m=2020_ncl", hlgTags, 0, "1920x1080"),
         true,
         {1280, 720}},
        {"sdr",
         hevcClip(dir, "sdr.mp4", "t=bt709:p=bt709:m=bt709",
                  "colorprim=bt709:transfer=bt709:colormatrix=bt709"),
         false,
         {320, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hdrVideo(c.path), c.hdr);
        if (!c.hdr) continue;
        const Source source(c.path);
        const std::string copy = dir.file(std::string(c.name) + "-copy.mp4");
        std::vector<int64_t> done;
        previewCopy(source, copy, [&](int64_t d, int64_t total) {
            EXPECT_EQ(total, 60);
            done.push_back(d);
        });
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.back(), 60);
        EXPECT_FALSE(hdrVideo(copy));  // the copy is SDR, and never copied again

        const Source made(copy);
        EXPECT_EQ(made.info().width, c.size.width);
        EXPECT_EQ(made.info().height, c.size.height);
        EXPECT_NEAR(made.info().seconds, 2.0, 0.05);
        EXPECT_TRUE(made.info().audio);

        // Picture 40 of the copy is picture 40 of the render's reading of the source.
        Shot whole;
        whole.asset = c.path;
        whole.frames = 60;
        Cursor cursor(source, whole);
        Cursor copied(made, whole);
        const media::Image expected = media::scale(cursor.at(40), static_cast<int>(c.size.width),
                                                   static_cast<int>(c.size.height));
        const media::Image& picture = copied.at(40);
        ASSERT_EQ(picture.width(), expected.width());
        const double near = difference(picture, expected);
        std::printf("%s: %.2f levels from the render's picture\n", c.name, near);
        EXPECT_LT(near, 2.5) << near;
        // A picture one second away is far from it: the comparison tells frames apart.
        Cursor early(made, whole);
        const double away = difference(early.at(10), expected);
        EXPECT_GT(away, near + 2) << away;
        // Brought to the copy's size before its conversion rather than after, a picture is
        // converted by zimg's kernels for that size, which differ from those for the whole by a
        // level or two on HLG (media/colour.h); the stored picture read as SDR is tens of levels
        // off.
        for (int p = 0; p < 3; ++p) EXPECT_NEAR(mean(picture, p), mean(expected, p), 2.5) << p;
    }
}

TEST(PreviewCopy, AStopOrARefusalLeavesNothingBehind) {
    TempDir dir;
    const std::string hlg = hevcClip(dir, "hlg.mp4", "t=arib-std-b67:p=2020:m=2020_ncl",
                                     "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc");
    const std::string out = dir.path() + "/out";
    std::filesystem::create_directory(out);
    const Source source(hlg);
    std::stop_source stop;
    EXPECT_THROW(previewCopy(
                     source, out + "/copy.mp4",
                     [&](int64_t done, int64_t) {
                         if (done >= 30) stop.request_stop();
                     },
                     stop.get_token()),
                 Cancelled);
    EXPECT_TRUE(std::filesystem::is_empty(out));

    testing::writeFile(out + "/taken.mp4", std::string("x"));
    EXPECT_EQ(testing::failureOf([&] { previewCopy(source, out + "/taken.mp4"); }),
              "目标文件已存在");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

}  // namespace
}  // namespace lumo
