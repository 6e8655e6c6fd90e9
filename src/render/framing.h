#pragma once
// Framing: which part of an upright source picture fills the movie's canvas, and the crop-then-
// scale that puts it there.
//
// The picture covers the canvas (no bars), centred on the shot's focus as far as the picture
// allows, without the letterbox rows `trim` at top and bottom. The geometry is defined with a
// bottom-left origin; `frameWindow` converts it once to our top-left pixel coordinates.
//
// Thread-safety: pure functions; any thread.

#include <cstdint>
#include <optional>

#include "media/image.h"
#include "media/pixels.h"
#include "source/source.h"

namespace lumo {

// A rectangle of source pixels, top-left origin, fractional.
struct Window {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// The part of a `width` × `height` picture shown on `canvas`, with `trim` rows dropped at top
// and bottom and the focus (fractions from the left and the top edge) kept central.
Window frameWindow(double width, double height, double trim, Size canvas, double focusX,
                   double focusY);

// The window in whole pixels, kept inside the picture and clear of the trimmed rows; left and top
// are even where that is possible so that 4:2:0 chroma stays aligned.
using Crop = media::PixelRect;
Crop cropOf(const Window& window, int width, int height, double trim);

// The part of a video's upright `width` × `height` picture that a shot converts from its second
// frame on (media::VideoReader::picture with a region): the crop of its window grown to even
// sides for 4:2:0 chroma, or none where it cannot be even. `crop` is that of the whole window.
std::optional<Crop> convertedPart(const Crop& crop, int width, int height);
// The same for a shot's `width` × `height` upright pictures on `canvas` with the trim `trim`.
std::optional<Crop> convertedPart(const Shot& shot, int width, int height, double trim,
                                  Size canvas);

// Crops `picture` (I420, RGBA8 or Gray8) to `crop` and scales that to fill `target`, an I420
// picture of the canvas size (media::cropScaleInto): I420 goes straight through libyuv; the other
// layouts are converted to BT.709 limited range on the way.
void frameInto(const media::Image& picture, const Crop& crop, media::Image& target);

}  // namespace lumo
