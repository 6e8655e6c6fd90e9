// Framing geometry (cover scale, focus-centred clamped offset, letterbox trim) and the crop-then-
// scale into a canvas frame, checked on an asymmetric picture.

#include "render/framing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace lumo {
namespace {

TEST(FrameWindow, CoversTheCanvasAroundTheFocus) {
    struct Case {
        double width, height, trim;
        Size canvas;
        double fx, fy;
        Window expected;
    };
    const Case cases[] = {
        // 16:9 on the portrait canvas: the middle, left edge and right edge 607.5 columns.
        {1920, 1080, 0, {1080, 1920}, 0.5, 0.5, {656.25, 0, 607.5, 1080}},
        {1920, 1080, 0, {1080, 1920}, 0.0, 0.5, {0, 0, 607.5, 1080}},
        {1920, 1080, 0, {1080, 1920}, 1.0, 0.5, {1312.5, 0, 607.5, 1080}},
        // 4:3 on the wide canvas: cropped evenly, or keeping the top or bottom edge.
        {1440, 1080, 0, {1920, 1080}, 0.5, 0.5, {0, 135, 1440, 810}},
        {1440, 1080, 0, {1920, 1080}, 0.5, 0.0, {0, 0, 1440, 810}},
        {1440, 1080, 0, {1920, 1080}, 0.5, 1.0, {0, 270, 1440, 810}},
        // A focus near an edge is clamped so the view stays on the picture.
        {1440, 1080, 0, {1920, 1080}, 0.5, 0.1, {0, 0, 1440, 810}},
        // The same shape as the canvas: everything, whatever the focus.
        {1920, 1080, 0, {1920, 1080}, 0.9, 0.1, {0, 0, 1920, 1080}},
        // Letterboxed: 114 rows trimmed at each edge; the view keeps clear of them.
        {1920, 1080, 114, {1080, 1920}, 0.5, 0.0, {720.375, 114, 479.25, 852}},
        {1920, 1080, 114, {1080, 1920}, 0.5, 1.0, {720.375, 114, 479.25, 852}},
    };
    for (const Case& c : cases) {
        const Window w = frameWindow(c.width, c.height, c.trim, c.canvas, c.fx, c.fy);
        EXPECT_NEAR(w.left, c.expected.left, 1e-6) << c.width << "x" << c.height << " " << c.fx;
        EXPECT_NEAR(w.top, c.expected.top, 1e-6) << c.width << "x" << c.height << " " << c.fy;
        EXPECT_NEAR(w.width, c.expected.width, 1e-6);
        EXPECT_NEAR(w.height, c.expected.height, 1e-6);
    }
}

TEST(FrameWindow, NotANumberFocusClampsToTheEdge) {
    const Window w = frameWindow(1440, 1080, 0, {1920, 1080}, 0.5, std::nan(""));
    EXPECT_NEAR(w.top, 270, 1e-6);  // oy = 0: the bottom edge of the picture
}

TEST(CropOf, StaysInsideThePictureAndClearOfTheTrim) {
    for (double fy : {0.0, 0.3, 0.5, 1.0}) {
        const Window w = frameWindow(640, 360, 37, {1080, 1920}, 0.5, fy);
        const Crop crop = cropOf(w, 640, 360, 37);
        EXPECT_GE(crop.top, 37);
        EXPECT_LE(crop.top + crop.height, 360 - 37);
        EXPECT_GE(crop.left, 0);
        EXPECT_LE(crop.left + crop.width, 640);
        EXPECT_NEAR(crop.width, w.width, 1.0);
    }
    const Crop even = cropOf(frameWindow(1920, 1080, 0, {1080, 1920}, 0.5, 0.5), 1920, 1080, 0);
    EXPECT_EQ(even.left % 2, 0);
    EXPECT_EQ(even.top % 2, 0);
}

// A 400 × 300 picture, dark, with a bright block in its top-left corner only.
media::Image asymmetric() {
    media::Image picture(media::PixelFormat::I420, 400, 300);
    for (int y = 0; y < 300; ++y) std::memset(picture.row(y, 0), 16, 400);
    for (int y = 0; y < 60; ++y) std::memset(picture.row(y, 0), 235, 80);
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < picture.planeHeight(plane); ++y) {
            std::memset(picture.row(y, plane), 128, picture.planeWidth(plane));
        }
    }
    return picture;
}

TEST(FrameInto, KeepsTopLeftAtTopLeft) {
    const media::Image picture = asymmetric();
    media::Image target(media::PixelFormat::I420, 160, 90);
    // 4:3 onto 16:9 keeping the top edge: the bright block stays in the top-left corner.
    const Window w = frameWindow(400, 300, 0, {160, 90}, 0.5, 0.0);
    frameInto(picture, cropOf(w, 400, 300, 0), target);
    EXPECT_GT(target.row(5)[5], 200);
    EXPECT_LT(target.row(5)[150], 40);
    EXPECT_LT(target.row(85)[5], 40);
    // Keeping the bottom edge instead crops the block away.
    const Window low = frameWindow(400, 300, 0, {160, 90}, 0.5, 1.0);
    frameInto(picture, cropOf(low, 400, 300, 0), target);
    EXPECT_LT(target.row(2)[5], 40);
}

TEST(FrameInto, ConvertsPhotosToLimitedRange) {
    media::Image photo(media::PixelFormat::RGBA8, 64, 36);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = photo.row(y) + 4 * x;
            const uint8_t level = x < 32 ? 255 : 0;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    }
    media::Image target(media::PixelFormat::I420, 160, 90);
    frameInto(photo, Crop{0, 0, 64, 36}, target);
    EXPECT_NEAR(target.row(45)[10], 235, 2);  // white → limited-range white
    EXPECT_NEAR(target.row(45)[150], 16, 2);  // black → limited-range black
    EXPECT_NEAR(target.row(20, 1)[10], 128, 2);
}

}  // namespace
}  // namespace lumo
