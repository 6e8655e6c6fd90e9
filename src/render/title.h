#pragma once
// Caption pictures: one line of white text on a translucent black box near the bottom of the
// movie, drawn once per shot (Pango + Cairo) and laid over each of the shot's frames.
//
// Geometry is worked out in the usual bottom-left-origin terms of the caption design (baseline at
// 0.1 × H above the bottom edge) and converted once to our top-left pixel rows here.
//
// Thread-safety: pure functions of their inputs; any thread. Blocks only on font loading.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/image.h"
#include "source/source.h"

namespace lumo {

// Where a caption goes on a canvas, in pixels. Bottom-left origin for the design values.
struct TitleLayout {
    double textWidth = 0;  // typographic width of the line at 54 px
    double scale = 1;      // shrink-to-fit factor, never above 1
    double x0 = 0;         // baseline origin, from the left edge
    double y0 = 0;         // baseline height above the bottom edge
    double boxLeft = 0;
    double boxBottom = 0;  // above the bottom edge
    double boxWidth = 0;
    double boxHeight = 0;
};

// The layout of `text` on a canvas of `canvas` pixels (measuring with the caption font).
TitleLayout layoutTitle(const std::string& text, Size canvas);

// A canvas-sized caption picture. Pixels are R, G, B, A in memory order with premultiplied alpha
// (each colour ≤ alpha), rows top first; everything outside the box and glyphs is (0, 0, 0, 0).
struct Caption {
    int width = 0;
    int height = 0;
    int stride = 0;               // bytes per row
    std::vector<uint8_t> pixels;  // height × stride bytes
    TitleLayout layout;
    int top = 0;     // rows [top, bottom) and columns [left, right) hold every
    int bottom = 0;  // pixel that is not fully transparent
    int left = 0;
    int right = 0;

    const uint8_t* pixel(int x, int y) const {
        return pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
    }
};

// How many characters of `text` no installed caption font can draw (Pango then draws an empty
// box with the code point): 0 when every script in it has a font.
int missingGlyphs(const std::string& text);

// The caption picture of `text` for a canvas of `canvas` pixels; nothing for an empty text.
// Refusals: "无法绘制字幕" (no drawing surface), "字幕渲染失败" (the surface yields no picture).
std::optional<Caption> title(const std::string& text, Size canvas);

// The caption converted once to the movie's colour form (BT.709, limited range, 4:2:0) so that it
// can be blended into many I420 frames: only the rows and columns that hold the caption are kept.
// Thread-safety: a const overlay may be applied from any thread.
class CaptionOverlay {
  public:
    explicit CaptionOverlay(const Caption& caption);

    // Blends the caption over the I420 planes of a frame of the caption's size, in place.
    void apply(uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v, int strideV) const;
    void apply(media::Image& frame) const;

  private:
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;  // luma area, even-aligned
    std::vector<uint16_t> lumaAlpha_;                  // 255 − a per pixel
    std::vector<uint16_t> lumaColour_;                 // premultiplied Y × 255
    std::vector<uint16_t> chromaAlpha_;                // per 2 × 2 block
    std::vector<uint16_t> chromaU_, chromaV_;
};

}  // namespace lumo
