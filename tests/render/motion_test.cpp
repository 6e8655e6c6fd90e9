// A photo's slow zoom: its windows stay within the first and move toward the focus, eased; the
// frames change steadily (no step of more than 3 × the median change) and visibly over the shot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/framing.h"
#include "render/motion.h"

namespace lumo {
namespace {

TEST(PhotoMotion, ZoomIsEasedFromOneToTheMost) {
    EXPECT_EQ(zoomAt(0, 90), 1);
    EXPECT_DOUBLE_EQ(zoomAt(89, 90), kMostZoom);
    EXPECT_NEAR(zoomAt(45, 91), (1 + kMostZoom) / 2, 1e-12);
    EXPECT_EQ(zoomAt(0, 1), 1);
    // Eased: slower at both ends than in the middle.
    const double first = zoomAt(1, 91) - zoomAt(0, 91);
    const double middle = zoomAt(46, 91) - zoomAt(45, 91);
    const double last = zoomAt(90, 91) - zoomAt(89, 91);
    EXPECT_LT(first, middle / 10);
    EXPECT_LT(last, middle / 10);
}

TEST(PhotoMotion, WindowsStayInsideTheFirstAndCloseOnTheFocus) {
    const Window start{100, 50, 1600, 900};
    struct Focus {
        double x, y;
    } foci[] = {{900, 500}, {0, 0}, {1700, 950}, {5000, -100}, {120, 900}};
    for (const Focus& f : foci) {
        for (double zoom : {1.0, 1.03, kMostZoom}) {
            const Window w = zoomedWindow(start, f.x, f.y, zoom);
            EXPECT_GE(w.left, start.left - 1e-9);
            EXPECT_GE(w.top, start.top - 1e-9);
            EXPECT_LE(w.left + w.width, start.left + start.width + 1e-9);
            EXPECT_LE(w.top + w.height, start.top + start.height + 1e-9);
            EXPECT_NEAR(w.width, start.width / zoom, 1e-9);
        }
    }
    // Toward the focus: the window's centre moves to the right and up for a focus there.
    const Window end = zoomedWindow(start, 1500, 200, kMostZoom);
    EXPECT_GT(end.left + end.width / 2, start.left + start.width / 2);
    EXPECT_LT(end.top + end.height / 2, start.top + start.height / 2);
}

// A photo of fine detail (a pattern that would shimmer if resampled badly) zoomed over 60 frames.
TEST(PhotoMotion, FramesChangeSteadilyAndVisibly) {
    const int width = 2400, height = 1600;
    media::Image photo(media::PixelFormat::RGBA8, width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = photo.row(y);
        for (int x = 0; x < width; ++x) {
            const double v = 128 + 90 * std::sin(x * 0.05) * std::cos(y * 0.037) +
                             30 * std::sin((x + y) * 0.31);
            const uint8_t grey = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            row[4 * x] = grey;
            row[4 * x + 1] = static_cast<uint8_t>(255 - grey);
            row[4 * x + 2] = static_cast<uint8_t>(x * 255 / width);
            row[4 * x + 3] = 255;
        }
    }
    const Size canvas{640, 360};
    const Window start = frameWindow(width, height, 0, canvas, 0.7, 0.3);
    const int64_t frames = 60;
    const PhotoZoom zoom(photo, start, 0.7, 0.3, canvas, frames);
    std::vector<media::Image> pictures;
    for (int64_t j = 0; j < frames; ++j) {
        pictures.emplace_back(media::PixelFormat::I420, 640, 360);
        zoom.frame(j, pictures.back());
    }
    auto change = [&](const media::Image& a, const media::Image& b) {
        double sum = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) sum += std::abs(int{a.row(y)[x]} - int{b.row(y)[x]});
        return sum / (640.0 * 360.0);
    };
    std::vector<double> steps;
    for (int64_t j = 1; j < frames; ++j) steps.push_back(change(pictures[j - 1], pictures[j]));
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0);
    for (size_t k = 0; k < steps.size(); ++k) EXPECT_LE(steps[k], 3 * median) << "step " << k;
    EXPECT_GT(change(pictures.front(), pictures.back()), 5 * median);
    // The first frame is the still framing of the shot, the same picture a still shot shows.
    media::Image still(media::PixelFormat::I420, 640, 360);
    frameInto(photo, cropOf(start, width, height, 0), still);
    EXPECT_LT(change(pictures.front(), still), 3.0);
}

}  // namespace
}  // namespace lumo
