// Opening and probing sources: photo or video, the facts in Info, and every refusal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "source/source.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::makePhoto;
using testing::makeVideo;
using testing::PhotoOptions;
using testing::Sound;
using testing::TempDir;
using testing::VideoOptions;

std::string failureOf(const std::string& path) {
    try {
        Source source(path);
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
    return "(opened)";
}

TEST(SourceOpen, VideoFacts) {
    TempDir dir;
    struct Case {
        const char* name;
        VideoOptions options;
        Info expected;
    } cases[] = {
        {"plain.mp4",
         {.width = 320, .height = 240, .fps = 30, .seconds = 2},
         {320, 240, 2.0, 30, false, false}},
        {"film.mov",
         {.width = 160, .height = 90, .fps = 24, .seconds = 1.5, .sound = Sound::Stereo48k},
         {160, 90, 1.5, 24, true, false}},
        {"fast.mp4",
         {.width = 64, .height = 48, .fps = 60, .seconds = 1, .sound = Sound::Mono44k},
         {64, 48, 1.0, 60, true, false}},
        // Sound running on after the picture does not count.
        {"long-sound.mp4",
         {.width = 64, .height = 48, .seconds = 1, .sound = Sound::Stereo48k, .soundSeconds = 3},
         {64, 48, 1.0, 30, true, false}},
        // A portrait phone clip: stored 320 × 240, shown upright.
        {"phone.mp4",
         {.width = 320, .height = 240, .seconds = 1, .rotation = 90},
         {240, 320, 1.0, 30, false, false}},
        {"upside.mp4",
         {.width = 320, .height = 240, .seconds = 1, .rotation = 180},
         {320, 240, 1.0, 30, false, false}},
        // A movie that goes by a photo's name is still a movie.
        {"clip.png", {.width = 64, .height = 48, .seconds = 1}, {64, 48, 1.0, 30, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(makeVideo(dir.path(), c.name, c.options));
        const Info& info = source.info();
        EXPECT_EQ(info.width, c.expected.width);
        EXPECT_EQ(info.height, c.expected.height);
        EXPECT_NEAR(info.seconds, c.expected.seconds, 1e-6);
        EXPECT_NEAR(info.fps, c.expected.fps, 1e-6);
        EXPECT_EQ(info.audio, c.expected.audio);
        EXPECT_FALSE(info.still);
        EXPECT_FALSE(source.photo());
    }
}

TEST(SourceOpen, PhotoFacts) {
    TempDir dir;
    struct Case {
        const char* name;
        PhotoOptions options;
        int64_t width, height;
    } cases[] = {
        {"IMG.JPG", {.width = 64, .height = 48}, 64, 48},
        {"img.jpeg", {.width = 64, .height = 48}, 64, 48},
        {"turned.jpg", {.width = 64, .height = 48, .exifOrientation = 6}, 48, 64},
        {"mirrored.jpg", {.width = 64, .height = 48, .exifOrientation = 2}, 64, 48},
        {"picture.png", {.width = 40, .height = 30}, 40, 30},
        {"Photo.HEIC", {.width = 64, .height = 48}, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(makePhoto(dir.path(), c.name, c.options));
        EXPECT_EQ(source.info(), (Info{c.width, c.height, 0, 0, false, true}));
        const std::optional<media::Image> photo = source.photo();
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->format(), media::PixelFormat::RGBA8);
        EXPECT_EQ(photo->width(), c.width);
        EXPECT_EQ(photo->height(), c.height);
    }
}

// EXIF orientation: the bright block, stored at the top left, ends up where the tag says.
TEST(SourceOpen, PhotoOrientationMovesTheMarker) {
    TempDir dir;
    struct Case {
        int tag;
        bool left, top;  // where the block is in the upright picture
    } cases[] = {{1, true, true}, {2, false, true}, {3, false, false}, {4, true, false},
                 {5, true, true}, {6, false, true}, {7, false, false}, {8, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Source source(makePhoto(dir.path(), "o" + std::to_string(c.tag) + ".jpg",
                                {.width = 64, .height = 48, .exifOrientation = c.tag}));
        const media::Image photo = *source.photo();
        int x = c.left ? photo.width() / 10 : photo.width() * 9 / 10;
        int y = c.top ? photo.height() / 10 : photo.height() * 9 / 10;
        EXPECT_GT(photo.row(y)[4 * x], 200);
        // and the opposite corner is grey
        int ox = c.left ? photo.width() * 9 / 10 : photo.width() / 10;
        int oy = c.top ? photo.height() * 9 / 10 : photo.height() / 10;
        EXPECT_LT(photo.row(oy)[4 * ox], 160);
    }
}

TEST(SourceOpen, Refusals) {
    TempDir dir;
    // Other picture formats are not photos, and not movies either.
    testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "color=c=red:s=16x16", "-frames:v", "1", dir.file("img.gif")});
    testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "color=c=red:s=16x16", "-frames:v", "1", dir.file("img.tiff")});
    testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=1",
                         "-c:a", "aac", dir.file("voice.m4a")});
    testing::writeFile(dir.file("empty.mp4"), std::string());
    testing::writeFile(dir.file("broken.jpg"), std::string("\xFF\xD8\xFF\xE0 not really", 16));
    std::filesystem::create_directory(dir.file("folder.mp4"));
    const std::string trap = "无法读取视频轨";
    for (const char* name : {"img.gif", "img.tiff", "voice.m4a", "empty.mp4", "broken.jpg",
                             "folder.mp4", "missing.mov"}) {
        EXPECT_EQ(failureOf(dir.file(name)), trap) << name;
    }
}

TEST(SourceOpen, LengthLimit) {
    TempDir dir;
    // At 100 frames a second, 18001 frames are exactly 180.01 s.
    VideoOptions options{
        .width = 16, .height = 16, .fps = 100, .seconds = 180.01, .codec = "mpeg4"};
    Source ok(makeVideo(dir.path(), "limit.mp4", options));
    EXPECT_DOUBLE_EQ(ok.info().seconds, 180.01);
    options.seconds = 180.02;
    EXPECT_EQ(failureOf(makeVideo(dir.path(), "over.mp4", options)), "视频长度须在三分钟内");
}

TEST(SourceOpen, CopiesShareTheProbe) {
    TempDir dir;
    Source a(makeVideo(dir.path(), "a.mp4", {.width = 32, .height = 32, .seconds = 0.5}));
    Source b = a;
    EXPECT_EQ(a.info(), b.info());
    EXPECT_EQ(&a.info(), &b.info());
    EXPECT_EQ(a.path(), b.path());
}

}  // namespace
}  // namespace lumo
