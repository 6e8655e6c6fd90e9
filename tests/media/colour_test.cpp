// Pictures in the working space: HDR and wide-gamut video against the ffmpeg command's own
// conversions, photos with profiles against Little CMS and the published P3 → sRGB matrix,
// 16-bit PNGs, CMYK and YCCK JPEGs, and shrinking at every factor.

#include "media/colour.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/jpeg.h"
#include "media/photo.h"
#include "media/pixels.h"
#include "media/video.h"
#include "support/fixtures.h"

namespace lumo::media {
namespace {

using lumo::testing::TempDir;

void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    lumo::testing::runOrThrow(args);
}

constexpr int kW = 320, kH = 180;
const std::string kPicture = "testsrc2=s=320x180:r=30:d=0.2";

// A 10-bit HEVC clip of the test picture converted by zscale into `target` and tagged so.
std::string hevcClip(const TempDir& dir, const std::string& name, const std::string& target,
                     const std::string& x265) {
    std::string path = dir.file(name);
    ffmpeg({"-f", "lavfi", "-i", kPicture, "-vf",
            "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:" + target + ",format=yuv420p10le", "-c:v",
            "libx265", "-x265-params", "log-level=error:" + x265, path});
    return path;
}

// The first picture of a clip as the engine sees it.
Image ours(const std::string& path) {
    VideoReader reader(path);
    EXPECT_EQ(reader.start(), 0);
    reader.seek(0);
    FramePtr frame = reader.next({});
    EXPECT_TRUE(frame);
    return reader.picture(std::move(frame));
}

// The first picture as the ffmpeg command makes it with `filter`, as I420 BT.709 limited.
Image reference(const TempDir& dir, const std::string& path, const std::string& filter, int w,
                int h) {
    std::string out = dir.file("reference.yuv");
    ffmpeg(
        {"-i", path, "-frames:v", "1", "-vf", filter + ",format=yuv420p", "-f", "rawvideo", out});
    lumo::testing::Bytes bytes = lumo::testing::readFile(out);
    Image image(PixelFormat::I420, w, h);
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < image.planeHeight(p); ++y) {
            EXPECT_LE(at + image.planeWidth(p), bytes.size());
            if (at + image.planeWidth(p) > bytes.size()) return image;
            std::memcpy(image.row(y, p), bytes.data() + at, image.planeWidth(p));
            at += image.planeWidth(p);
        }
    }
    image.setYuv(YuvMatrix::Bt709, false);
    return image;
}

// Mean absolute difference of the R, G, B levels of two pictures of one size.
double meanError(const Image& a, const Image& b) {
    Image x = toRGBA(a), y = toRGBA(b);
    EXPECT_EQ(x.width(), y.width());
    EXPECT_EQ(x.height(), y.height());
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        for (int c = 0; c < x.width() * 4; ++c) {
            if (c % 4 != 3) sum += std::abs(int{x.row(r)[c]} - int{y.row(r)[c]});
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

const char* kToSdr = "zscale=t=bt709:p=bt709:m=bt709:r=tv";

TEST(VideoColour, HlgMatchesZscalesConversionToSdr) {
    TempDir dir;
    std::string hlg = hevcClip(dir, "hlg.mp4", "t=arib-std-b67:p=2020:m=2020_ncl",
                               "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc");
    Image picture = ours(hlg);
    EXPECT_EQ(picture.format(), PixelFormat::I420);
    EXPECT_EQ(picture.matrix(), YuvMatrix::Bt709);
    EXPECT_FALSE(picture.fullRange());
    double error = meanError(picture, reference(dir, hlg, kToSdr, kW, kH));
    std::printf("HLG against zscale: %.3f levels\n", error);
    EXPECT_LT(error, 4.0);
    // Taken for plain SDR (what used to happen: only the matrix honoured) it is far off.
    EXPECT_GT(meanError(picture, reference(dir, hlg, "scale=out_color_matrix=bt709", kW, kH)),
              10.0);
}

// The part of a converted frame the render's framing keeps, converted by itself, is that part of
// the whole frame's conversion (the chroma filter at its edges aside): HLG, PQ and 10-bit BT.709.
// Pictures handed out as decoded (8-bit BT.709) are never cut.
TEST(VideoColour, ARegionConvertsToThatRegionOfTheWholeFrame) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string path;
        bool cut;
    };
    const std::vector<Case> cases{
        {"hlg", hevcClip(dir, "hlg.mp4", "t=arib-std-b67:p=2020:m=2020_ncl",
                         "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc"),
         true},
        {"pq", hevcClip(dir, "pq.mp4", "t=smpte2084:p=2020:m=2020_ncl:npl=400",
                        "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc"),
         true},
        {"10-bit bt709", hevcClip(dir, "ten.mp4", "t=bt709:p=bt709:m=bt709",
                                  "colorprim=bt709:transfer=bt709:colormatrix=bt709"),
         true},
        {"8-bit bt709", lumo::testing::makeVideo(dir.path(), "sdr.mp4", {.width = kW, .height = kH}),
         false},
    };
    const VideoReader::Region region{100, 20, 108, 140};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoReader reader(c.path);
        ASSERT_EQ(reader.start(), 0);
        reader.seek(0);
        FramePtr frame = reader.next({});
        ASSERT_TRUE(frame);
        FramePtr again(av_frame_clone(frame.get()));
        const Image whole = reader.picture(std::move(frame));
        bool cropped = !c.cut;
        const Image part = reader.picture(std::move(again), region, cropped);
        EXPECT_EQ(cropped, c.cut);
        if (!c.cut) {
            EXPECT_EQ(part.width(), kW);
            continue;
        }
        ASSERT_EQ(part.width(), region.width);
        ASSERT_EQ(part.height(), region.height);
        int worst = 0;
        double sum = 0;
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            const int margin = 8 >> shift;
            for (int y = 0; y < part.planeHeight(p); ++y) {
                for (int x = 0; x < part.planeWidth(p); ++x) {
                    const int d = std::abs(int{part.row(y, p)[x]} -
                                           int{whole.row(y + (region.top >> shift), p)
                                                   [x + (region.left >> shift)]});
                    sum += d;
                    const bool inside = x >= margin && y >= margin &&
                                        x < part.planeWidth(p) - margin &&
                                        y < part.planeHeight(p) - margin;
                    if (inside) worst = std::max(worst, d);
                }
            }
        }
        EXPECT_LE(worst, 1);
        EXPECT_LT(sum / (region.width * region.height * 1.5), 0.5);
    }
}

TEST(VideoColour, Bt2020SdrMatchesZscale) {
    TempDir dir;
    std::string clip = hevcClip(dir, "wide.mp4", "t=bt2020-10:p=2020:m=2020_ncl",
                                "colorprim=bt2020:transfer=bt2020-10:colormatrix=bt2020nc");
    double error = meanError(ours(clip), reference(dir, clip, kToSdr, kW, kH));
    std::printf("BT.2020 SDR against zscale: %.3f levels\n", error);
    EXPECT_LT(error, 2.0);
}

TEST(VideoColour, FullRangeBt601PhoneClipsBecomeBt709LimitedRange) {
    // As many Android phones record: H.264, full range, BT.601 tags. Sampling honoured that
    // before, the render's framing did not; now both get BT.709 limited range.
    TempDir dir;
    std::string clip = dir.file("phone.mp4");
    ffmpeg({"-f", "lavfi", "-i", kPicture, "-vf",
            "scale=out_color_matrix=bt601:out_range=pc,format=yuvj420p", "-c:v", "libx264",
            "-color_range", "pc", "-colorspace", "smpte170m", "-color_primaries", "smpte170m",
            "-color_trc", "smpte170m", clip});
    Image picture = ours(clip);
    EXPECT_EQ(picture.matrix(), YuvMatrix::Bt709);
    EXPECT_FALSE(picture.fullRange());
    double error = meanError(picture, reference(dir, clip, "zscale=m=bt709:r=tv", kW, kH));
    std::printf("full-range BT.601 against zscale: %.3f levels\n", error);
    EXPECT_LT(error, 1.5);
}

const char* kPqTags =
    "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:max-cll=400,200:"
    "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)";
const char* kHable =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable,"
    "zscale=t=bt709:m=bt709:r=tv";

TEST(VideoColour, PqIsToneMappedLikeHable) {
    TempDir dir;
    // SDR white at 400 cd/m², the stream's light level says 400.
    std::string pq = hevcClip(dir, "pq.mp4", "t=smpte2084:p=2020:m=2020_ncl:npl=400", kPqTags);
    Image picture = ours(pq);
    double error = meanError(picture, reference(dir, pq, kHable, kW, kH));
    std::printf("PQ against zscale,tonemap=hable: %.3f levels\n", error);
    EXPECT_LT(error, 3.0);
    // Not just clipped: the plain conversion (no tone mapping) is much brighter.
    EXPECT_GT(meanError(picture, reference(dir, pq, kToSdr, kW, kH)), 10.0);
}

// Every picture of a clip as the ffmpeg command makes it with `filter`, as I420 BT.709 limited.
std::vector<Image> referenceFrames(const TempDir& dir, const std::string& path,
                                   const std::string& filter, int w, int h) {
    std::string out = dir.file("frames.yuv");
    ffmpeg({"-i", path, "-vf", filter + ",format=yuv420p", "-f", "rawvideo", out});
    lumo::testing::Bytes bytes = lumo::testing::readFile(out);
    std::vector<Image> frames;
    size_t at = 0;
    const size_t frameBytes = size_t(w) * h * 3 / 2;
    while (at + frameBytes <= bytes.size()) {
        Image image(PixelFormat::I420, w, h);
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < image.planeHeight(p); ++y) {
                std::memcpy(image.row(y, p), bytes.data() + at, image.planeWidth(p));
                at += image.planeWidth(p);
            }
        }
        image.setYuv(YuvMatrix::Bt709, false);
        frames.push_back(std::move(image));
    }
    return frames;
}

// The ffmpeg command's tone mapping of a PQ picture that peaks at `nits`.
std::string hableAt(double nits) {
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.4f", nits / 100);
    return "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:peak=" +
           std::string(peak) + ",zscale=t=bt709:m=bt709:r=tv";
}

// The share of a picture's pixels that are flat white (every component at 250 or more).
double whiteShare(const Image& picture) {
    Image rgba = toRGBA(picture);
    size_t white = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        for (int x = 0; x < rgba.width(); ++x) {
            const uint8_t* p = rgba.row(y) + 4 * x;
            if (std::min({p[0], p[1], p[2]}) >= 250) ++white;
        }
    }
    return double(white) / (double(rgba.width()) * rgba.height());
}

const char* kPqBare = "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc";

// Whether the first picture of a clip, or its stream, carries light-level or mastering data.
bool hasHdrMetadata(const std::string& path) {
    VideoReader reader(path);
    EXPECT_EQ(reader.start(), 0);
    reader.seek(0);
    FramePtr frame = reader.next({});
    EXPECT_TRUE(frame);
    const AVStream* stream = reader.stream();
    return av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr) ||
           av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr) ||
           (frame && (av_frame_get_side_data(frame.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL) ||
                      av_frame_get_side_data(frame.get(),
                                             AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)));
}

// PQ clips without metadata (as phones and editors write them) are tone mapped for the peak
// their pictures reach, not for the whole PQ range: SDR-level clips keep their brightness,
// bright ones keep their highlights.
TEST(VideoColour, PqWithoutMetadataIsToneMappedForItsOwnPeak) {
    TempDir dir;
    const std::string toPq =
        "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=smpte2084:p=2020:m=2020_ncl:npl=";
    // The test picture with its white at 203 cd/m², a white box at 4000 and a warm one at 2000
    // (3 % of the picture together): highlights far above the rest, as in HDR footage.
    const std::string highlights = dir.file("highlights.mp4");
    ffmpeg({"-f", "lavfi", "-i", kPicture, "-f", "lavfi", "-i", "color=c=white:s=60x30:r=30:d=0.2",
            "-f", "lavfi", "-i", "color=c=0xfff0c0:s=20x20:r=30:d=0.2", "-filter_complex",
            "[0]" + toPq + "203,format=yuv420p10le[a];[1]" + toPq +
                "4000,format=yuv420p10le[b];[2]" + toPq +
                "2000,format=yuv420p10le[c];[a][b]overlay=x=30:y=100:format=yuv420p10[ab];"
                "[ab][c]overlay=x=250:y=20:format=yuv420p10,format=yuv420p10le",
            "-c:v", "libx265", "-x265-params", std::string("log-level=error:") + kPqBare,
            highlights});
    struct Case {
        std::string name;
        std::string clip;
        double peak;  // cd/m²: the test picture's white, or the brightest highlight
    };
    std::vector<Case> cases;
    for (int nits : {100, 203, 1000, 4000}) {
        cases.push_back({"white at " + std::to_string(nits),
                         hevcClip(dir, "bare" + std::to_string(nits) + ".mp4",
                                  "t=smpte2084:p=2020:m=2020_ncl:npl=" + std::to_string(nits),
                                  kPqBare),
                         double(nits)});
    }
    cases.push_back({"highlights at 4000 over white at 203", highlights, 4000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(hasHdrMetadata(c.clip));
        const Image picture = ours(c.clip);
        const Image atItsPeak = reference(dir, c.clip, hableAt(c.peak), kW, kH);
        const Image atFullRange = reference(dir, c.clip, hableAt(10000), kW, kH);
        const double error = meanError(picture, atItsPeak);
        std::printf("PQ without metadata, %s cd/m²: %.3f levels from hable at its peak "
                    "(%.3f between hable at its peak and at 10000); flat white %.4f (ffmpeg "
                    "%.4f)\n",
                    c.name.c_str(), error, meanError(atItsPeak, atFullRange), whiteShare(picture),
                    whiteShare(atItsPeak));
        EXPECT_LT(error, 6.0);
        // Highlights are not flattened into white over any area the curve keeps apart.
        EXPECT_LE(whiteShare(picture), whiteShare(atItsPeak) + 0.005);
        // SDR-level clips: far from what the whole PQ range gives (how they used to come out).
        if (c.peak <= 203) {
            EXPECT_GT(meanError(picture, atFullRange), 30.0);
        }
    }
    // The warm box at 2000 cd/m² keeps its colour beside the white one (a peak taken from the
    // picture's body, 203, would flatten both into white).
    const Image rgba = toRGBA(ours(highlights));
    const uint8_t* warm = rgba.row(30) + 4 * 260;
    const Image clipped = toRGBA(reference(dir, highlights, hableAt(203), kW, kH));
    const uint8_t* flat = clipped.row(30) + 4 * 260;
    std::printf("the warm highlight: %d %d %d (at a peak of 203: %d %d %d)\n", warm[0], warm[1],
                warm[2], flat[0], flat[1], flat[2]);
    EXPECT_LT(std::min({warm[0], warm[1], warm[2]}), 240);
    EXPECT_GE(std::min({flat[0], flat[1], flat[2]}), 245);
}

// A PQ clip without metadata of two scenes, a dim one then a bright one, with short GOPs and
// B-frames: every picture comes out byte for byte the same whether the clip is read from its
// start or each picture is sought by itself (skipping what a seek skips), in any order, and
// each scene is tone mapped for its own peak.
TEST(VideoColour, MeasuredPqPeaksDoNotDependOnWhereDecodingStarted) {
    TempDir dir;
    const std::string clip = dir.file("scenes.mp4");
    const std::string pq = "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=smpte2084:p=2020:"
                           "m=2020_ncl:npl=";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=1", "-f", "lavfi", "-i",
            "testsrc2=s=320x180:r=30:d=1", "-filter_complex",
            "[0]" + pq + "150,format=yuv420p10le[a];[1]" + pq +
                "1500,format=yuv420p10le[b];[a][b]concat=n=2:v=1:a=0",
            "-c:v", "libx265", "-x265-params",
            std::string("log-level=error:keyint=12:min-keyint=12:scenecut=0:bframes=3:") + kPqBare,
            clip});
    ASSERT_FALSE(hasHdrMetadata(clip));

    VideoReader reader(clip);
    ASSERT_EQ(reader.start(), 0);
    reader.seek(0);
    std::vector<int64_t> times;
    std::vector<Image> linear;
    while (FramePtr frame = reader.next({})) {
        times.push_back(VideoReader::framePts(frame.get()));
        linear.push_back(reader.picture(std::move(frame)));
    }
    ASSERT_EQ(linear.size(), 60u);

    // Each scene against the ffmpeg command at that scene's peak.
    const std::vector<Image> dim = referenceFrames(dir, clip, hableAt(150), kW, kH);
    const std::vector<Image> bright = referenceFrames(dir, clip, hableAt(1500), kW, kH);
    ASSERT_EQ(dim.size(), 60u);
    ASSERT_EQ(bright.size(), 60u);
    for (size_t i : {size_t{0}, size_t{5}, size_t{17}, size_t{29}}) {
        EXPECT_LT(meanError(linear[i], dim[i]), 6.0) << "dim picture " << i;
    }
    for (size_t i : {size_t{30}, size_t{31}, size_t{44}, size_t{59}}) {
        EXPECT_LT(meanError(linear[i], bright[i]), 6.0) << "bright picture " << i;
    }
    std::printf("two scenes: dim %.3f, bright %.3f levels from hable at their peaks\n",
                meanError(linear[17], dim[17]), meanError(linear[44], bright[44]));

    // Sought one by one, backwards and then alternating between the ends.
    std::vector<size_t> order;
    for (size_t i = linear.size(); i-- > 0;) order.push_back(i);
    for (size_t i = 0; i < linear.size() / 2; i += 3) {
        order.push_back(i);
        order.push_back(linear.size() - 1 - i);
    }
    for (size_t i : order) {
        SCOPED_TRACE(i);
        const int64_t target = times[i];
        auto reach = [&](int64_t from) {
            reader.seek(from);
            FramePtr frame;
            while ((frame = reader.next([&](int64_t pts) { return pts >= target; }))) {
                if (VideoReader::framePts(frame.get()) == target) break;
            }
            return frame;
        };
        // A picture shown before the key frame it is decoded after (open GOPs) is reached from
        // the key frame before, as a caller does.
        FramePtr frame = reach(target);
        if (!frame) frame = reach(times[i >= 12 ? i - 12 : 0]);
        ASSERT_TRUE(frame);
        const Image picture = reader.picture(std::move(frame));
        bool same = true;
        for (int p = 0; p < 3 && same; ++p) {
            for (int y = 0; y < picture.planeHeight(p) && same; ++y) {
                same = std::memcmp(picture.row(y, p), linear[i].row(y, p),
                                   picture.planeWidth(p)) == 0;
            }
        }
        EXPECT_TRUE(same);
    }
}

// The hue angle around D65 of an 8-bit sRGB-like BT.709 colour, in CIE xy.
double hueOf(double r, double g, double b, double (*linear)(double)) {
    double R = linear(r), G = linear(g), B = linear(b);
    double X = 0.4124 * R + 0.3576 * G + 0.1805 * B;
    double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    double Z = 0.0193 * R + 0.1192 * G + 0.9505 * B;
    double sum = X + Y + Z;
    return std::atan2(Y / sum - 0.3290, X / sum - 0.3127) * 180 / M_PI;
}

// Light as a BT.709 display shows it (BT.1886: a 2.4 power), which is also how zimg encodes
// display light into BT.709.
double bt709Linear(double v) {
    return std::pow(v / 255, 2.4);
}

TEST(VideoColour, PqColoursOutsideBt709KeepTheirHue) {
    TempDir dir;
    // BT.2020 code values (0, 180, 40) in PQ: a green far outside BT.709.
    std::string clip = dir.file("green.mp4");
    ffmpeg({"-f", "lavfi", "-i", "color=c=0x00b428:s=64x64:r=30:d=0.2,format=gbrp", "-vf",
            "zscale=tin=smpte2084:t=smpte2084:pin=2020:p=2020:min=gbr:m=2020_ncl:rin=full:r=tv,"
            "format=yuv420p10le",
            "-c:v", "libx265", "-x265-params", std::string("log-level=error:") + kPqTags, clip});
    Image rgba = toRGBA(ours(clip));
    const uint8_t* p = rgba.row(32) + 4 * 32;
    // The source's hue: BT.2020 green-ish (0, 180, 40) in linear BT.2020 → XYZ → xy.
    auto pqLinear = [](double v) {
        const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625,
                     c3 = 18.6875;
        double e = std::pow(v / 255, 1 / m2);
        return std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1 / m1);
    };
    double R = pqLinear(0), G = pqLinear(180), B = pqLinear(40);
    double X = 0.6370 * R + 0.1446 * G + 0.1689 * B;
    double Y = 0.2627 * R + 0.6780 * G + 0.0593 * B;
    double Z = 0.0000 * R + 0.0281 * G + 1.0610 * B;
    double sum = X + Y + Z;
    double sourceHue = std::atan2(Y / sum - 0.3290, X / sum - 0.3127) * 180 / M_PI;
    double ourHue = hueOf(p[0], p[1], p[2], bt709Linear);
    std::printf("hue: source %.1f°, ours %.1f° (RGB %d %d %d)\n", sourceHue, ourHue, p[0], p[1],
                p[2]);
    EXPECT_NEAR(ourHue, sourceHue, 3.0);
    // The reference chain clips each channel, which turns the hue.
    Image clipped = toRGBA(reference(dir, clip, kHable, 64, 64));
    const uint8_t* q = clipped.row(32) + 4 * 32;
    double clippedHue = hueOf(q[0], q[1], q[2], bt709Linear);
    std::printf("hue clipped by the ffmpeg command: %.1f° (RGB %d %d %d)\n", clippedHue, q[0], q[1],
                q[2]);
    EXPECT_GT(std::abs(clippedHue - sourceHue), std::abs(ourHue - sourceHue));
}

TEST(VideoColour, UntaggedClipsAreTheDecodersOwnPlanes) {
    TempDir dir;
    std::string clip = lumo::testing::makeVideo(dir.path(), "plain.mp4", {.seconds = 0.2});
    Image picture = ours(clip);
    Image decoded = reference(dir, clip, "null", 320, 240);
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < picture.planeHeight(p); ++y) {
            ASSERT_EQ(std::memcmp(picture.row(y, p), decoded.row(y, p), picture.planeWidth(p)), 0);
        }
    }
    EXPECT_EQ(picture.matrix(), YuvMatrix::Bt601);  // as always: guessed from the height
}

TEST(VideoColour, OddSizedHdrFramesStillGiveAPicture) {
    // A 10-bit HLG frame of 33 × 17 (4:2:0 of odd size, which zimg may refuse): some picture of
    // that size comes out, never an error.
    for (auto [w, h] : {std::pair{33, 17}, std::pair{64, 36}}) {
        FramePtr frame = allocFrame();
        frame->format = AV_PIX_FMT_YUV420P10LE;
        frame->width = w;
        frame->height = h;
        ASSERT_EQ(av_frame_get_buffer(frame.get(), 64), 0);
        for (int p = 0; p < 3; ++p) {
            int rows = p ? (h + 1) / 2 : h, cols = p ? (w + 1) / 2 : w;
            for (int y = 0; y < rows; ++y) {
                auto* row = reinterpret_cast<uint16_t*>(frame->data[p] + y * frame->linesize[p]);
                for (int x = 0; x < cols; ++x) row[x] = p ? 512 : 600;
            }
        }
        frame->color_trc = AVCOL_TRC_ARIB_STD_B67;
        frame->color_primaries = AVCOL_PRI_BT2020;
        frame->colorspace = AVCOL_SPC_BT2020_NCL;
        FrameColour colour;
        Image picture = colour.convert(std::move(frame), nullptr);
        EXPECT_EQ(picture.format(), PixelFormat::I420);
        EXPECT_EQ(picture.width(), w);
        EXPECT_EQ(picture.height(), h);
        // A mid grey stays a grey.
        Image rgba = toRGBA(picture);
        const uint8_t* p = rgba.row(h / 2) + 4 * (w / 2);
        EXPECT_NEAR(p[0], p[1], 2);
        EXPECT_NEAR(p[2], p[1], 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Photos

// A Display P3 profile (P3 primaries, D65, the sRGB curve), as phones embed.
std::vector<uint8_t> displayP3() {
    cmsCIExyY white{0.3127, 0.3290, 1};
    cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Little CMS's own P3 → sRGB conversion of pixels, perceptual intent.
std::vector<uint8_t> lcmsReference(const std::vector<uint8_t>& icc, const uint8_t* rgba,
                                   size_t pixels) {
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), icc.size());
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGBA_8, to, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> out(pixels * 4);
    cmsDoTransform(t, rgba, out.data(), pixels);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return out;
}

// The published Display P3 → sRGB conversion (linear light, D65), clipped.
std::array<double, 3> p3ToSrgb(const uint8_t* p) {
    auto lin = [](double v) {
        v /= 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    auto enc = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    };
    double r = lin(p[0]), g = lin(p[1]), b = lin(p[2]);
    return {enc(1.2249 * r - 0.2247 * g), enc(-0.0420 * r + 1.0419 * g),
            enc(-0.0197 * r - 0.0786 * g + 1.0979 * b)};
}

// A 4 × 4 picture of colours: skin, sky, foliage, grey and saturated ones.
Image swatches() {
    static const uint8_t kColours[16][3] = {
        {200, 150, 120}, {90, 140, 210},  {60, 130, 50},  {128, 128, 128},
        {230, 40, 40},   {40, 200, 60},   {30, 60, 220},  {250, 220, 30},
        {10, 10, 10},    {245, 245, 245}, {180, 90, 160}, {100, 60, 30},
        {0, 255, 255},   {255, 0, 255},   {70, 70, 140},  {160, 200, 120}};
    Image image(PixelFormat::RGBA8, 4, 4);
    for (int i = 0; i < 16; ++i) {
        uint8_t* p = image.row(i / 4) + 4 * (i % 4);
        std::memcpy(p, kColours[i], 3);
        p[3] = 255;
    }
    return image;
}

// Scales a 4 × 4 picture up by 16 (flat blocks, so JPEG keeps the colours closely).
Image blocks(const Image& small) {
    Image big(PixelFormat::RGBA8, 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::memcpy(big.row(y) + 4 * x, small.row(y / 16) + 4 * (x / 16), 4);
    return big;
}

// JPEG bytes with the profile spliced in as APP2 chunks right after SOI.
Bytes withIcc(const Bytes& jpeg, const std::vector<uint8_t>& icc, size_t chunkBytes) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t count = (icc.size() + chunkBytes - 1) / chunkBytes;
    for (size_t i = 0; i < count; ++i) {
        size_t n = std::min(chunkBytes, icc.size() - i * chunkBytes);
        size_t length = 2 + 12 + 2 + n;
        out.insert(out.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length & 0xFF)});
        const char tag[12] = "ICC_PROFILE";
        out.insert(out.end(), tag, tag + 12);
        out.push_back(uint8_t(i + 1));
        out.push_back(uint8_t(count));
        out.insert(out.end(), icc.begin() + i * chunkBytes, icc.begin() + i * chunkBytes + n);
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Checks a decoded 64 × 64 block picture against Little CMS and the published matrix.
void expectP3Converted(const Image& decoded, const Image& stored, const std::vector<uint8_t>& icc,
                       double tolerance) {
    ASSERT_EQ(decoded.width(), 64);
    ASSERT_EQ(decoded.height(), 64);
    Image plain = stored;  // the stored values, as an untagged decoder reads them
    for (int i = 0; i < 16; ++i) {
        int x = (i % 4) * 16 + 8, y = (i / 4) * 16 + 8;
        const uint8_t* raw = plain.row(y) + 4 * x;
        const uint8_t* got = decoded.row(y) + 4 * x;
        std::vector<uint8_t> lcms = lcmsReference(icc, raw, 1);
        std::array<double, 3> formula = p3ToSrgb(raw);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], lcms[c], tolerance) << "swatch " << i << " channel " << c;
            EXPECT_NEAR(got[c], formula[c], tolerance + 1.5) << "swatch " << i << " channel " << c;
        }
    }
}

TEST(PhotoColour, DisplayP3JpegIsConvertedWithItsProfile) {
    TempDir dir;
    std::vector<uint8_t> icc = displayP3();
    Image stored = blocks(swatches());
    Bytes plain = encodeJpeg(stored, 98);
    Image asStored = decodeJpeg(plain);  // no profile: the values as stored
    // A profile in one chunk and one split over several APP2 segments.
    for (size_t chunk : {size_t{65000}, size_t{97}}) {
        Bytes tagged = withIcc(plain, icc, chunk);
        EXPECT_EQ(jpegIccProfile(tagged.data(), tagged.size()), icc);
        std::string path = dir.file("p3-" + std::to_string(chunk) + ".jpg");
        lumo::testing::writeFile(path, tagged);
        Photo photo = readPhoto(path, PhotoKind::Jpeg);
        ASSERT_TRUE(photo.image);
        expectP3Converted(*photo.image, asStored, icc, 1.0);
    }
    // The same file with a damaged profile is read as stored.
    Bytes damaged = withIcc(plain, std::vector<uint8_t>(300, 7), 65000);
    Image unchanged = decodeJpeg(damaged);
    EXPECT_EQ(meanError(unchanged, asStored), 0.0);
}

TEST(PhotoColour, SrgbProfilesLeavePixelsAlone) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<uint8_t> icc(size);
    cmsSaveProfileToMem(srgb, icc.data(), &size);
    cmsCloseProfile(srgb);
    Image picture = blocks(swatches());
    Image copy(PixelFormat::RGBA8, 64, 64);
    for (int y = 0; y < 64; ++y) std::memcpy(copy.row(y), picture.row(y), 256);
    EXPECT_TRUE(toSrgb(copy, PhotoColour{icc}));
    EXPECT_EQ(meanError(copy, picture), 0.0);
}

// A PNG written with libpng: 8 or 16 bits, grey / RGB / RGBA, optionally with an iCCP chunk.
void writePng(const std::string& path, int width, int height, int depth, int type,
              const std::vector<uint16_t>& samples, const std::vector<uint8_t>& icc = {}) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!icc.empty()) png_set_iCCP(png, info, "Display P3", 0, icc.data(), icc.size());
    png_write_info(png, info);
    int channels = png_get_channels(png, info);
    size_t rowValues = static_cast<size_t>(width) * channels;
    std::vector<uint8_t> row(rowValues * (depth / 8));
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < rowValues; ++i) {
            uint16_t v = samples[y * rowValues + i];
            if (depth == 16) {
                row[2 * i] = uint8_t(v >> 8);
                row[2 * i + 1] = uint8_t(v & 0xFF);
            } else {
                row[i] = uint8_t(v);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(PhotoColour, SixteenBitPngsAreTheirSrgbValues) {
    TempDir dir;
    struct Case {
        const char* name;
        int type;
        int channels;
    } cases[] = {{"grey", PNG_COLOR_TYPE_GRAY, 1},
                 {"rgb", PNG_COLOR_TYPE_RGB, 3},
                 {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 4},
                 {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2}};
    for (const Case& c : cases) {
        // 40 % grey (0x66) in 16 bits, with a red tint on RGB, alpha 50 % where there is alpha.
        std::vector<uint16_t> samples;
        for (int i = 0; i < 8 * 8; ++i) {
            for (int k = 0; k < c.channels; ++k) {
                bool alpha = (c.channels == 4 && k == 3) || (c.channels == 2 && k == 1);
                bool red = c.channels >= 3 && k == 0;
                samples.push_back(alpha ? 0x8080 : red ? 0xCCCC : 0x6666);
            }
        }
        std::string path = dir.file(std::string(c.name) + ".png");
        writePng(path, 8, 8, 16, c.type, samples);
        Photo photo = readPhoto(path, PhotoKind::Png);
        ASSERT_TRUE(photo.image) << c.name;
        const uint8_t* p = photo.image->row(4) + 16;
        EXPECT_EQ(p[0], c.channels >= 3 ? 0xCC : 0x66) << c.name;
        EXPECT_EQ(p[1], 0x66) << c.name;
        EXPECT_EQ(p[2], 0x66) << c.name;
        EXPECT_EQ(p[3], c.channels % 2 == 0 ? 0x80 : 0xFF) << c.name;
    }
    // 8-bit files read exactly as before.
    std::string eight = dir.file("eight.png");
    writePng(eight, 2, 2, 8, PNG_COLOR_TYPE_GRAY, {0x66, 0x66, 0x66, 0x66});
    Photo photo = readPhoto(eight, PhotoKind::Png);
    ASSERT_TRUE(photo.image);
    EXPECT_EQ(photo.image->row(0)[0], 0x66);
}

TEST(PhotoColour, PngWithDisplayP3ProfileIsConverted) {
    TempDir dir;
    std::vector<uint8_t> icc = displayP3();
    Image stored = blocks(swatches());
    std::vector<uint16_t> samples;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64 * 4; ++x) samples.push_back(stored.row(y)[x]);
    std::string path = dir.file("p3.png");
    writePng(path, 64, 64, 8, PNG_COLOR_TYPE_RGB_ALPHA, samples, icc);
    Photo photo = readPhoto(path, PhotoKind::Png);
    ASSERT_TRUE(photo.image);
    expectP3Converted(*photo.image, stored, icc, 0.0);
}

TEST(PhotoColour, DisplayP3HeicIsConverted) {
    TempDir dir;
    std::vector<uint8_t> icc = displayP3();
    Image stored = blocks(swatches());
    std::vector<uint16_t> samples;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64 * 4; ++x)
            if (x % 4 != 3) samples.push_back(stored.row(y)[x]);
    // The same pixels with the profile and without it: HEIC is lossy, so the values the
    // profile applies to are those the untagged twin decodes to.
    std::string tagged = dir.file("p3.png"), bare = dir.file("bare.png");
    writePng(tagged, 64, 64, 8, PNG_COLOR_TYPE_RGB, samples, icc);
    writePng(bare, 64, 64, 8, PNG_COLOR_TYPE_RGB, samples);
    for (const std::string& name : {tagged, bare}) {
        lumo::testing::runOrThrow(
            {"heif-enc", "-q", "100", "-p", "chroma=444", "-o", name + ".heic", name});
    }
    Photo converted = readPhoto(tagged + ".heic", PhotoKind::Heic);
    Photo asStored = readPhoto(bare + ".heic", PhotoKind::Heic);
    ASSERT_TRUE(converted.image);
    ASSERT_TRUE(asStored.image);
    expectP3Converted(*converted.image, *asStored.image, icc, 1.0);
}

TEST(PhotoColour, NclxDisplayP3IsConverted) {
    // What a HEIC's nclx box says (P3 primaries, the sRGB transfer), applied to stored pixels.
    Image stored = blocks(swatches());
    Image picture(PixelFormat::RGBA8, 64, 64);
    for (int y = 0; y < 64; ++y) std::memcpy(picture.row(y), stored.row(y), 256);
    ASSERT_TRUE(toSrgb(picture, PhotoColour{{}, 12, 13}));
    expectP3Converted(picture, stored, displayP3(), 1.0);
    // BT.709 primaries, or an HDR transfer we do not map (HLG): left alone.
    for (auto [primaries, transfer] : {std::pair{1, 13}, std::pair{2, 2}, std::pair{12, 18}}) {
        Image same(PixelFormat::RGBA8, 64, 64);
        for (int y = 0; y < 64; ++y) std::memcpy(same.row(y), stored.row(y), 256);
        EXPECT_TRUE(toSrgb(same, PhotoColour{{}, primaries, transfer}));
        EXPECT_EQ(meanError(same, stored), 0.0) << primaries << "/" << transfer;
    }
}

// PQ photos (BT.2020, as a HEIC's nclx box says for HDR pictures) are tone mapped for the peak
// their pixels reach, as PQ video is: against the ffmpeg command's conversion of the same pixels
// with hable at the picture's white.
TEST(PhotoColour, PqPhotosAreToneMappedForTheirOwnPeak) {
    TempDir dir;
    const std::string stored = dir.file("pq.png");
    ffmpeg({"-f", "lavfi", "-i", kPicture, "-frames:v", "1", "-vf",
            "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=smpte2084:p=2020:m=gbr:r=full:"
            "npl=203,format=gbrp,format=rgb24",
            stored});
    const std::string expected = dir.file("expected.png");
    ffmpeg({"-i", stored, "-vf",
            "format=gbrp,zscale=tin=smpte2084:pin=2020:min=gbr:rin=full:t=linear:p=2020:m=gbr:"
            "r=full:npl=100,format=gbrpf32le,zscale=p=bt709,setparams=colorspace=bt2020nc,"
            "tonemap=tonemap=hable:peak=2.03,setparams=colorspace=gbr,"
            "zscale=t=iec61966-2-1:p=bt709:m=gbr:r=full,format=gbrp,format=rgb24",
            expected});
    Photo pixels = readPhoto(stored, PhotoKind::Png);
    Photo reference = readPhoto(expected, PhotoKind::Png);
    ASSERT_TRUE(pixels.image && reference.image);
    Image picture(PixelFormat::RGBA8, pixels.image->width(), pixels.image->height());
    for (int y = 0; y < picture.height(); ++y) {
        std::memcpy(picture.row(y), pixels.image->row(y), size_t(picture.width()) * 4);
    }
    const double untouched = meanError(picture, *reference.image);
    ASSERT_TRUE(toSrgb(picture, PhotoColour{{}, 9, 16}));
    const double error = meanError(picture, *reference.image);
    std::printf("PQ photo against hable at its white: %.3f levels (untouched %.3f)\n", error,
                untouched);
    EXPECT_LT(error, 4.0);
    EXPECT_GT(untouched, 30.0);
}

// A CMYK (or YCCK) JPEG written with libjpeg, inks stored inverted as Adobe's writers do.
Bytes cmykJpeg(const std::vector<uint8_t>& inks, int width, int height, bool ycck) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);  // writes the Adobe marker
    jpeg_set_quality(&cinfo, 98, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(width * 4);
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * 4; ++i) row[i] = uint8_t(255 - inks[(y * width) * 4 + i]);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(PhotoColour, CmykAndYcckJpegsAreDecoded) {
    TempDir dir;
    // Four flat 16 × 16 blocks of inks: cyan, magenta + yellow (red), 50 % black, no ink.
    const uint8_t kInks[4][4] = {{255, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}};
    const uint8_t kRgb[4][3] = {{0, 255, 255}, {255, 0, 0}, {127, 127, 127}, {255, 255, 255}};
    std::vector<uint8_t> inks(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            std::memcpy(&inks[(y * 32 + x) * 4], kInks[(y / 16) * 2 + x / 16], 4);
    for (bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
        Bytes bytes = cmykJpeg(inks, 32, 32, ycck);
        EXPECT_TRUE(jpegHasAdobeMarker(bytes.data(), bytes.size()));
        std::string path = dir.file(ycck ? "ycck.jpg" : "cmyk.jpg");
        lumo::testing::writeFile(path, bytes);
        Photo photo = readPhoto(path, PhotoKind::Jpeg);
        ASSERT_TRUE(photo.image);
        for (int b = 0; b < 4; ++b) {
            const uint8_t* p = photo.image->row((b / 2) * 16 + 8) + 4 * ((b % 2) * 16 + 8);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], kRgb[b][c], 3) << "block " << b;
            EXPECT_EQ(p[3], 255);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Shrinking

TEST(Shrink, FlatColoursStayAtEveryFactor) {
    struct Size {
        int w, h;
    };
    const Size sources[] = {{7680, 4320}, {3840, 2160}, {1920, 1080}, {1080, 1920}, {33, 7}};
    const Size targets[] = {{64, 36}, {16, 9}, {1, 1}, {448, 252}, {2048, 1152}, {7, 5}, {3, 2}};
    for (PixelFormat format : {PixelFormat::I420, PixelFormat::RGBA8, PixelFormat::Gray8}) {
        for (Size s : sources) {
            Image image(format, s.w, s.h);
            const uint8_t levels[4] = {100, 90, 170, 255};
            for (int p = 0; p < image.planes(); ++p) {
                for (int y = 0; y < image.planeHeight(p); ++y) {
                    uint8_t* row = image.row(y, p);
                    int values = image.planeWidth(p) * (format == PixelFormat::RGBA8 ? 4 : 1);
                    for (int i = 0; i < values; ++i)
                        row[i] = format == PixelFormat::RGBA8 ? levels[i % 4] : levels[p];
                }
            }
            for (Size t : targets) {
                if (t.w > s.w || t.h > s.h) continue;
                Image small = scale(image, t.w, t.h);
                for (int p = 0; p < small.planes(); ++p) {
                    for (int y = 0; y < small.planeHeight(p); ++y) {
                        const uint8_t* row = small.row(y, p);
                        int values = small.planeWidth(p) * (format == PixelFormat::RGBA8 ? 4 : 1);
                        for (int i = 0; i < values; ++i) {
                            uint8_t want = format == PixelFormat::RGBA8 ? levels[i % 4] : levels[p];
                            ASSERT_EQ(row[i], want) << s.w << "x" << s.h << " -> " << t.w << "x"
                                                    << t.h << " plane " << p;
                        }
                    }
                }
            }
        }
    }
}

TEST(Shrink, AveragesAreKeptOnDetailedPictures) {
    // A 4K picture of fine stripes and a gradient: each output pixel is the mean of the source
    // pixels it covers, computed here directly.
    Image image(PixelFormat::Gray8, 3840, 2160);
    for (int y = 0; y < 2160; ++y)
        for (int x = 0; x < 3840; ++x) image.row(y)[x] = uint8_t(((x / 3) % 2) * 200 + y / 90);
    for (auto [w, h] : {std::pair{16, 9}, std::pair{448, 252}, std::pair{1000, 999}}) {
        Image small = scale(image, w, h);
        double worst = 0;
        for (int oy = 0; oy < h; oy += std::max(1, h / 7)) {
            for (int ox = 0; ox < w; ox += std::max(1, w / 7)) {
                double x0 = ox * 3840.0 / w, x1 = (ox + 1) * 3840.0 / w;
                double y0 = oy * 2160.0 / h, y1 = (oy + 1) * 2160.0 / h;
                double sum = 0, area = 0;
                for (int y = int(y0); y < std::ceil(y1); ++y) {
                    double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
                    for (int x = int(x0); x < std::ceil(x1); ++x) {
                        double wx = std::min(x1, x + 1.0) - std::max(x0, double(x));
                        sum += wx * wy * image.row(y)[x];
                        area += wx * wy;
                    }
                }
                worst = std::max(worst, std::abs(small.row(oy)[ox] - sum / area));
            }
        }
        EXPECT_LE(worst, 0.6) << w << "x" << h;
    }
}

}  // namespace
}  // namespace lumo::media
