// Cursor: the shot's frames in order on the 30 fps clock, the first-request and past-the-end
// rules, frame rates other than 30, rotation, photos and empty ranges.

#include "common/failure.h"
#include "render/cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "media/pixels.h"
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

}  // namespace
}  // namespace lumo
