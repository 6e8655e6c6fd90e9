#pragma once
// Picture operations on Image: scaling, turning upright, and conversion between layouts.
//
// Each returns a fresh picture that the caller owns alone (or, the `…Into` ones, fills one the
// caller gives); the input is only read. Scaling keeps the layout (I420 stays I420, in the
// source's own colour coding). Thread-safety: no state.

#include "media/ffmpeg.h"
#include "media/image.h"

namespace lumo::media {

// Stretches `image` to exactly width × height (exact area averaging when shrinking).
Image scale(const Image& image, int width, int height);

// Turns `image` by `rotationCw` degrees clockwise (0, 90, 180, 270), then mirrors it left to right
// when `mirror` is set. Returns `image` itself (shared) when there is nothing to do.
Image orient(const Image& image, int rotationCw, bool mirror);

// The same into `into`, reusing its memory when it has the right layout and size and nobody else
// refers to it (a pool of one for per-frame work); otherwise `into` gets fresh memory.
void orientInto(const Image& image, int rotationCw, bool mirror, Image& into);

// The picture as RGBA8 (I420 through its own colour coding; Gray8 copied to all three colours).
// Returns `image` itself when it is RGBA8 already.
Image toRGBA(const Image& image);

// An RGBA8 or Gray8 picture as I420, BT.601 limited range. Returns `image` itself when it is I420.
Image toI420(const Image& image);

// A rectangle of whole pixels, top-left origin.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Crops `picture` (I420, RGBA8 or Gray8) to `region` and scales that to fill `target`, an I420
// picture. I420 goes straight through libyuv (box filter); the other layouts are converted to
// BT.709 limited range on the way (swscale, bicubic). Refusal: "无法分配画面" (no scaler).
void cropScaleInto(const Image& picture, const PixelRect& region, Image& target);

// A decoded video frame scaled to width × height in its own pixel layout and depth (10-bit stays
// 10-bit, HLG stays HLG), with its colour tags, times and side data: fewer pixels for the
// conversion to the working space (FrameColour) when the picture is shown smaller anyway.
// `scaler` is reused from call to call. Refusal: "无法分配画面".
FramePtr shrinkFrame(const AVFrame* frame, int width, int height, ScalerPtr& scaler);

// Copies the I420 `picture` into `target`, an I420 picture of the same size.
void copyInto(const Image& picture, Image& target);

// Rotation and mirroring of an EXIF orientation tag (1 … 8; anything else is upright).
struct Orientation {
    int rotationCw = 0;
    bool mirror = false;
};
Orientation exifOrientation(int tag);

}  // namespace lumo::media
