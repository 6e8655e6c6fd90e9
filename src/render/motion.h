#pragma once
// PhotoZoom — the frames of a photo's moving shot (Shot::motion "zoom"): a slow zoom of at most
// kMostZoom toward the photo's focus, eased in and out over the shot.
//
// The shot's framing window (framing.h) is the first frame; the last is that window made
// kMostZoom smaller about the focus point (the focus held inside the window), so every frame's
// window lies within the first and never shows anything outside the photo. The part of the full
// picture under the first window is scaled once, with area averaging, to about one pixel per
// canvas pixel at the end of the zoom, and converted to I420 there; each frame is then resampled
// from it with bicubic weights at fractional positions, so the window moves by fractions of a
// pixel from frame to frame without stepping, and no frame is shrunk by more than kMostZoom (no
// aliasing that would shimmer).
//
// Thread-safety: one thread; never shared.

#include <cstdint>

#include "media/image.h"
#include "render/framing.h"
#include "source/source.h"

namespace lumo {

inline constexpr double kMostZoom = 1.08;

// The zoom factor at frame `j` of `frames`: 1 at the first, kMostZoom at the last, eased in and
// out (smoothstep) between.
double zoomAt(int64_t j, int64_t frames);

// The window at zoom `zoom`: `start` made `zoom` times smaller about the point (x, y) in source
// pixels, that point first moved inside `start`.
Window zoomedWindow(const Window& start, double x, double y, double zoom);

class PhotoZoom {
  public:
    // `photo` is the full upright picture (RGBA8); `start` the shot's framing window in it; the
    // focus is in fractions of the picture (0 = left, top).
    PhotoZoom(const media::Image& photo, const Window& start, double focusX, double focusY,
              Size canvas, int64_t frames);

    // Frame `j` of the shot into `target`, an I420 picture of the canvas size.
    void frame(int64_t j, media::Image& target) const;

  private:
    media::Image scaled_;  // I420: the part of the photo under the first window, scaled
    double originX_ = 0;   // where `scaled_` starts in the photo, in photo pixels
    double originY_ = 0;
    double scaleX_ = 1;    // `scaled_` pixels per photo pixel
    double scaleY_ = 1;
    Window start_;
    double pointX_ = 0;
    double pointY_ = 0;
    Size canvas_;
    int64_t frames_ = 1;
};

}  // namespace lumo
