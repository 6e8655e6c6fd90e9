// Cursor: the shot's frames in order on the 30 fps clock, the first-request and past-the-end
// rules, frame rates other than 30, rotation, photos and empty ranges.

#include "common/failure.h"
#include "render/cursor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "media/pixels.h"
#include "render/framing.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::frameIndexFromLuma;
using testing::makePhoto;
using testing::makeVideo;
using testing::TempDir;

int indexOf(const media::Image& image) {
    EXPECT_EQ(image.format(), media::PixelFormat::I420);
    return frameIndexFromLuma(image.data(0), image.width(), image.height(), image.stride(0));
}

Shot shot(int64_t start, int64_t frames) {
    return Shot{"0", start, frames, 0.5, 0.5, 1.0, ""};
}

using testing::failureOf;

class CursorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        clip24 =
            makeVideo(dir->path(), "24.mp4",
                      {.width = 96, .height = 64, .fps = 24, .seconds = 4, .keyframeInterval = 48});
        clip60 =
            makeVideo(dir->path(), "60.mp4", {.width = 96, .height = 64, .fps = 60, .seconds = 4});
        clip30 =
            makeVideo(dir->path(), "30.mp4", {.width = 96, .height = 64, .fps = 30, .seconds = 4});
    }
    static void TearDownTestSuite() { delete dir; }
    static TempDir* dir;
    static std::string clip24, clip60, clip30;
};
TempDir* CursorTest::dir = nullptr;
std::string CursorTest::clip24, CursorTest::clip60, CursorTest::clip30;

TEST_F(CursorTest, ThirtyFramesASecondOneToOne) {
    Source source(clip30);
    Cursor cursor(source, shot(45, 30));
    for (int64_t n = 45; n < 75; ++n) EXPECT_EQ(indexOf(cursor.at(n)), n);
}

TEST_F(CursorTest, TwentyFourRepeatsSomeFrames) {
    Source source(clip24);
    // The range starts at 11/30 s; the first frame in it is 9/24 s, later than the request.
    Cursor cursor(source, shot(11, 40));
    EXPECT_EQ(indexOf(cursor.at(11)), 9);
    for (int64_t n = 12; n < 51; ++n) {
        // afterwards: the latest frame k with k/24 <= n/30
        EXPECT_EQ(indexOf(cursor.at(n)), n * 24 / 30) << n;
    }
}

TEST_F(CursorTest, SixtySkipsEveryOtherFrame) {
    Source source(clip60);
    Cursor cursor(source, shot(30, 45));
    for (int64_t n = 30; n < 75; ++n) EXPECT_EQ(indexOf(cursor.at(n)), 2 * n) << n;
}

TEST_F(CursorTest, PastTheEndAndEarlierRequestsRepeat) {
    Source source(clip30);
    Cursor cursor(source, shot(100, 5));
    EXPECT_EQ(indexOf(cursor.at(100)), 100);
    EXPECT_EQ(indexOf(cursor.at(103)), 103);
    EXPECT_EQ(indexOf(cursor.at(101)), 103);  // never backwards
    EXPECT_EQ(indexOf(cursor.at(104)), 104);
    EXPECT_EQ(indexOf(cursor.at(110)), 104);  // the range ends at 105
    EXPECT_EQ(indexOf(cursor.at(500)), 104);
}

TEST_F(CursorTest, EmptyRangesHaveNoFrame) {
    Source source(clip30);
    for (Shot s : {shot(200, 10), shot(10, 0)}) {
        Cursor cursor(source, s);
        EXPECT_EQ(failureOf([&] { cursor.at(s.start); }), "源片缺帧");
    }
}

TEST_F(CursorTest, RotatedClipsComeOutUpright) {
    for (int rotation : {90, 270}) {
        SCOPED_TRACE(rotation);
        Source source(makeVideo(dir->path(), "r" + std::to_string(rotation) + ".mp4",
                                {.width = 96, .height = 64, .seconds = 1, .rotation = rotation}));
        Cursor cursor(source, shot(3, 3));
        const media::Image& image = cursor.at(3);
        EXPECT_EQ(image.width(), 64);
        EXPECT_EQ(image.height(), 96);
        // Turned back, the picture shows its frame number.
        EXPECT_EQ(indexOf(media::orient(image, 360 - source.rotation(), false)), 3);
        // The block stored at the top left: bottom left after an anticlockwise quarter turn
        // (the tag 90), top right after a clockwise one (270).
        EXPECT_EQ(source.rotation(), 360 - rotation);
        bool right = rotation == 270;
        int x = right ? 60 : 3, y = right ? 3 : 92;
        EXPECT_GT(image.row(y, 0)[x], 200);
        EXPECT_EQ(indexOf(media::orient(cursor.at(4), 360 - source.rotation(), false)), 4);
    }
}

TEST(Cursor, PhotosAnswerWithTheirPicture) {
    TempDir dir;
    Source source(makePhoto(dir.path(), "p.png", {.width = 40, .height = 30}));
    Cursor cursor(source, shot(0, 90));
    const media::Image* first = &cursor.at(0);
    EXPECT_EQ(first->format(), media::PixelFormat::RGBA8);
    EXPECT_EQ(first->width(), 40);
    for (int64_t n : {1, 50, 89, 1000}) EXPECT_EQ(cursor.at(n).data(), first->data());
}

// The bytes of a picture's visible pixels, plane by plane.
std::string pixelsOf(const media::Image& image) {
    std::string bytes;
    for (int plane = 0; plane < image.planes(); ++plane) {
        const bool chroma = image.format() == media::PixelFormat::I420 && plane > 0;
        const int rows = chroma ? (image.height() + 1) / 2 : image.height();
        const int width = image.format() == media::PixelFormat::RGBA8
                              ? 4 * image.width()
                              : (chroma ? (image.width() + 1) / 2 : image.width());
        for (int y = 0; y < rows; ++y) {
            const auto* row = image.data(plane) + static_cast<ptrdiff_t>(y) * image.stride(plane);
            bytes.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width));
        }
    }
    return bytes;
}

// The part of a picture cut where storedRegion says, then turned, is that part of the whole
// picture turned: every turn, with and without the mirror, on a picture of distinct pixels.
TEST(StoredRegion, TurningAPartGivesThatPartOfTheTurnedWhole) {
    const int width = 48, height = 32;
    media::Image stored(media::PixelFormat::I420, width, height);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < stored.planeHeight(p); ++y)
            for (int x = 0; x < stored.planeWidth(p); ++x)
                stored.row(y, p)[x] = static_cast<uint8_t>((x * 7 + y * 13 + p * 61) % 251);
    const auto part = [](const media::Image& image, const media::VideoReader::Region& r) {
        media::Image cut(media::PixelFormat::I420, r.width, r.height);
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            for (int y = 0; y < cut.planeHeight(p); ++y)
                for (int x = 0; x < cut.planeWidth(p); ++x)
                    cut.row(y, p)[x] = image.row(y + (r.top >> shift), p)[x + (r.left >> shift)];
        }
        return cut;
    };
    for (const int rotation : {0, 90, 180, 270}) {
        for (const bool mirror : {false, true}) {
            SCOPED_TRACE(std::to_string(rotation) + (mirror ? " mirrored" : ""));
            const media::Image shown = media::orient(stored, rotation, mirror);
            for (const media::VideoReader::Region upright :
                 {media::VideoReader::Region{0, 0, shown.width(), shown.height()},
                  media::VideoReader::Region{2, 4, 10, 6}, media::VideoReader::Region{6, 0, 4, 12},
                  media::VideoReader::Region{shown.width() - 8, shown.height() - 4, 8, 4}}) {
                const auto found = storedRegion(upright, rotation, mirror, width, height);
                ASSERT_TRUE(found);
                EXPECT_EQ(pixelsOf(media::orient(part(stored, *found), rotation, mirror)),
                          pixelsOf(part(shown, upright)))
                    << upright.left << "," << upright.top << " " << upright.width << "x"
                    << upright.height;
            }
            // Odd edges, and parts not inside the picture, are not cut.
            EXPECT_FALSE(storedRegion({1, 0, 4, 4}, rotation, mirror, width, height));
            EXPECT_FALSE(storedRegion({0, 2, 4, 3}, rotation, mirror, width, height));
            EXPECT_FALSE(storedRegion({0, 0, shown.width() + 2, 2}, rotation, mirror, width, height));
            EXPECT_FALSE(storedRegion({0, 0, 2, 2}, rotation, mirror, width + 1, height));
        }
    }
}

// A turned HDR clip (a phone's HLG held upright) is cut before its conversion, and the part it
// hands out is that part of the whole upright picture (the chroma filter at its edges aside).
TEST(Cursor, TurnedHdrClipsAreCutBeforeTheirConversion) {
    TempDir dir;
    const std::string plain = dir.file("hlg.mp4");
    testing::runOrThrow(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "testsrc2=size=320x180:rate=30:duration=1", "-vf",
         "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=2020:m=2020_ncl,"
         "format=yuv420p10le",
         "-c:v", "libx265", "-x265-params",
         "log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc", plain});
    for (const int tag : {90, 270}) {
        SCOPED_TRACE(tag);
        const std::string turned = dir.file("hlg-" + std::to_string(tag) + ".mp4");
        testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", plain, "-c", "copy",
                             "-metadata:s:v:0", "rotate=" + std::to_string(tag), turned});
        const Source source(turned);
        ASSERT_EQ(source.rotation(), 360 - tag);
        Cursor whole(source, shot(0, 10));
        Cursor cut(source, shot(0, 10));
        ASSERT_EQ(cut.at(0).width(), 180);
        EXPECT_FALSE(cut.regional());
        const media::VideoReader::Region region{20, 64, 100, 140};
        cut.crop(region.left, region.top, region.width, region.height);
        const media::Image& part = cut.at(5);
        ASSERT_TRUE(cut.regional());
        ASSERT_EQ(part.width(), region.width);
        ASSERT_EQ(part.height(), region.height);
        const media::Image& full = whole.at(5);
        // (The whole picture is converted in bands, the part in others: where they meet, the
        // chroma is filtered across as in one band.) A part taken from the wrong place is tens
        // of levels off nearly everywhere.
        int worst = 0;
        double sum = 0;
        int64_t count = 0;
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            const int margin = 8 >> shift;
            for (int y = margin; y < part.planeHeight(p) - margin; ++y) {
                for (int x = margin; x < part.planeWidth(p) - margin; ++x) {
                    const int d = std::abs(int{part.row(y, p)[x]} -
                                           int{full.row(y + (region.top >> shift), p)
                                                   [x + (region.left >> shift)]});
                    worst = std::max(worst, d);
                    sum += d;
                    ++count;
                }
            }
        }
        EXPECT_LE(worst, 1);
        EXPECT_LT(sum / static_cast<double>(count), 0.2);
    }
}

// Every shot of `plan` read through `reader` gives the trim of Source::matte and, for each of its
// frames and a request past its end, the pictures of a fresh Cursor over the shot alone.
void expectFreshCursorPictures(ShotReader& reader, const Plan& plan,
                               const std::map<std::string, Source>& sources, Size canvas) {
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        const Shot& s = plan.shots[i];
        SCOPED_TRACE("shot " + std::to_string(i));
        const Source& source = sources.at(s.asset);
        ShotReader::Prepared prepared = reader.prepare(i, source);
        EXPECT_EQ(prepared.trim, source.matte(s, canvas));
        Cursor alone(source, s);
        for (int64_t j = 0; j <= s.frames; ++j) {
            ASSERT_EQ(pixelsOf(prepared.cursor.at(s.start + j)), pixelsOf(alone.at(s.start + j)))
                << "frame " << j;
        }
    }
}

// A render's shots read through one ShotReader — forward within a GOP (carried on), adjacent,
// backward over frames already shown, a letterboxed source on a portrait canvas whose first
// picture comes from the walk and whose later ones do not, a short shot whose letterbox window
// starts before it, a photo — give exactly the trim of Source::matte and the pictures of a fresh
// Cursor for every frame.
TEST(ShotReader, SameTrimAndPicturesAsEachShotByItself) {
    TempDir dir;
    // Long GOPs with B-frames (the encoder's defaults), and key frames where the picture jumps.
    const Source counter(makeVideo(dir.path(), "counter.mp4",
                                   {.width = 320, .height = 180, .fps = 30, .seconds = 12}));
    const Source bars(makeVideo(dir.path(), "bars.mp4",
                                {.width = 320,
                                 .height = 180,
                                 .fps = 30,
                                 .seconds = 8,
                                 .letterboxRows = 18,
                                 .bFrames = 3}));
    const Source photo(makePhoto(dir.path(), "p.png", {.width = 40, .height = 30}));
    const std::map<std::string, Source> sources{{"0", counter}, {"1", bars}, {"2", photo}};
    auto at = [](const char* asset, int64_t start, int64_t frames) {
        return Shot{asset, start, frames, 0.5, 0.5, 1.0, ""};
    };
    const Plan plan{"9:16",
                    {at("0", 30, 60), at("0", 96, 44), at("0", 140, 40), at("0", 60, 60),
                     at("1", 20, 100), at("1", 130, 12), at("2", 0, 30), at("0", 200, 60),
                     at("0", 190, 30), at("1", 0, 30), at("1", 30, 24)}};
    const Size canvas{1080, 1920};
    ShotReader reader(plan, sources, canvas);
    expectFreshCursorPictures(reader, plan, sources, canvas);
    EXPECT_GT(bars.matte(plan.shots[4], canvas), 0);  // the letterbox is found
    const ShotReader::Counts& counts = reader.counts();
    EXPECT_GE(counts.continued, 2);
    EXPECT_GE(counts.sharedSamples, 3);
    EXPECT_GE(counts.separateSamples, 1);
    EXPECT_GE(counts.sought, 2);
}

// Plans that move between sources in any order — alternating between two, interleaved runs of
// three, returning ahead within a GOP and across key frames, going back — give exactly the trim
// of Source::matte and the pictures of fresh cursors, and a source whose shots follow each other
// in its own time is decoded once however the plan moves between sources.
TEST(ShotReader, PlansThatMoveBetweenSourcesDecodeEachFrameOnce) {
    TempDir dir;
    // Long GOPs (a key frame every 4 s) with B-frames, as cameras and re-encoders write them.
    auto clip = [&](const char* name) {
        return Source(makeVideo(dir.path(), name,
                                {.width = 320,
                                 .height = 180,
                                 .fps = 30,
                                 .seconds = 12,
                                 .keyframeInterval = 120,
                                 .bFrames = 3}));
    };
    const Source a = clip("a.mp4"), b = clip("b.mp4"), c = clip("c.mp4");
    const Source photo(makePhoto(dir.path(), "p.png", {.width = 40, .height = 30}));
    const std::map<std::string, Source> sources{{"a", a}, {"b", b}, {"c", c}, {"p", photo}};
    auto at = [](const char* asset, int64_t start, int64_t frames) {
        return Shot{asset, start, frames, 0.5, 0.5, 1.0, ""};
    };
    struct Case {
        const char* name;
        std::string ratio;
        std::vector<Shot> shots;
        int64_t mostPackets;  // 0: not counted
        int64_t leastContinued;
    };
    // Each source's frames 0 … 200 in runs that follow each other: decoded once, the run's
    // decoder delay aside (a few frames beyond the last asked for).
    const std::vector<Shot> interleaved{
        at("a", 0, 40),   at("b", 0, 40),   at("c", 0, 40),  at("a", 40, 40),  at("b", 40, 40),
        at("p", 0, 20),   at("c", 40, 40),  at("a", 80, 50), at("b", 80, 50),  at("c", 80, 50),
        at("a", 130, 70), at("b", 130, 70), at("c", 130, 70)};
    const std::vector<Case> cases{
        {"interleaved, landscape", "16:9", interleaved, 3 * 200 + 3 * 24, 9},
        {"interleaved, portrait (letterbox pictures)", "9:16", interleaved, 0, 6},
        {"alternating, ahead within and across GOPs",
         "16:9",
         {at("a", 30, 60), at("b", 20, 60), at("a", 100, 40), at("b", 90, 30), at("a", 150, 60),
          at("b", 250, 40), at("a", 300, 30), at("b", 300, 30)},
         0,
         2},
        {"back and forth",
         "9:16",
         {at("a", 100, 40), at("b", 60, 30), at("a", 20, 40), at("b", 95, 30), at("a", 60, 30),
          at("b", 0, 30), at("a", 200, 20)},
         0,
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Plan plan{test.ratio, test.shots};
        const Size canvas = test.ratio == "9:16" ? Size{1080, 1920} : Size{1920, 1080};
        ShotReader reader(plan, sources, canvas);
        expectFreshCursorPictures(reader, plan, sources, canvas);
        const ShotReader::Counts counts = reader.counts();
        EXPECT_GE(counts.continued, test.leastContinued);
        if (test.mostPackets > 0) {
            EXPECT_LE(counts.packets, test.mostPackets);
            EXPECT_GE(counts.packets, 3 * 200);
        }
    }
}

// 10-bit HLG clips on a portrait canvas, whose decoded frames (1080p: 6 MB each) fill the room for
// held frames before a shot's first letterbox picture: the frames after that are converted
// on the walk to the part the framing keeps, and give exactly the pictures of a fresh cursor
// cropped the same way; the shot is then decoded once. A letterboxed clip, whose trim asks for
// another part, is read again.
TEST(ShotReader, FramesConvertedOnTheLetterboxWalkAreThoseOfAFreshCursor) {
    TempDir dir;
    auto hlg = [&](const std::string& name, const std::string& bars) {
        const std::string path = dir.file(name);
        testing::runOrThrow(
            {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
             "testsrc2=size=1920x1080:rate=30:duration=4" + bars, "-vf",
             "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=2020:m=2020_ncl,"
             "format=yuv420p10le",
             "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
             "log-level=error:keyint=250:bframes=3:colorprim=bt2020:transfer=arib-std-b67:"
             "colormatrix=bt2020nc",
             path});
        return path;
    };
    const Source plain(hlg("plain.mp4", ""));
    const Source bars(hlg("bars.mp4", ",drawbox=x=0:y=0:w=1920:h=108:c=black:t=fill,"
                                      "drawbox=x=0:y=972:w=1920:h=108:c=black:t=fill"));
    const std::map<std::string, Source> sources{{"0", plain}, {"1", bars}};
    auto at = [](const char* asset, int64_t start, int64_t frames, double focusX) {
        return Shot{asset, start, frames, focusX, 0.5, 1.0, ""};
    };
    const Size canvas{1080, 1920};
    auto part = [canvas](const Shot& shot, int width, int height,
                         double trim) -> std::optional<media::VideoReader::Region> {
        const std::optional<media::PixelRect> p = convertedPart(shot, width, height, trim, canvas);
        if (!p) return std::nullopt;
        return media::VideoReader::Region{p->left, p->top, p->width, p->height};
    };
    const Plan plan{"9:16", {at("0", 10, 100, 0.3), at("1", 0, 120, 0.5), at("0", 0, 40, 0.8)}};
    ShotReader reader(plan, sources, canvas, {}, part);
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        const Shot& s = plan.shots[i];
        SCOPED_TRACE("shot " + std::to_string(i));
        const Source& source = sources.at(s.asset);
        ShotReader::Prepared prepared = reader.prepare(i, source);
        const double trim = source.matte(s, canvas);
        EXPECT_EQ(prepared.trim, trim);
        EXPECT_EQ(trim > 0, s.asset == "1");
        Cursor alone(source, s);
        const media::Image& first = prepared.cursor.at(s.start);
        ASSERT_EQ(pixelsOf(first), pixelsOf(alone.at(s.start)));
        // As the render does: the part of the framing, from the second frame on.
        const auto region = part(s, first.width(), first.height(), trim);
        ASSERT_TRUE(region);
        prepared.cursor.crop(region->left, region->top, region->width, region->height);
        alone.crop(region->left, region->top, region->width, region->height);
        for (int64_t j = 1; j < s.frames; ++j) {
            ASSERT_EQ(pixelsOf(prepared.cursor.at(s.start + j)), pixelsOf(alone.at(s.start + j)))
                << "frame " << j;
            ASSERT_TRUE(prepared.cursor.regional());
        }
    }
    // One seek a shot, and one more for the letterboxed clip (held as decoded, each shot's
    // first picture lies beyond the room: every shot was read twice).
    EXPECT_EQ(reader.counts().sought, 4);
}

}  // namespace
}  // namespace lumo
