#include "render/title.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "media/draw.h"
#include "records/errors.h"
#include "render/sentences.h"

namespace lumo {
namespace {

// The caption design: the font stands in for the platform's semibold caption face.
constexpr media::Font kFont{"Noto Sans CJK SC", 54, true};
constexpr double kBoxAlpha = 0.64;
constexpr double kWidestText = 0.84;   // of the canvas width
constexpr double kBaseline = 0.1;      // of the canvas height, above the bottom edge
constexpr double kNominalHeight = 48;  // scaled with the text
constexpr double kSideMargin = 18;
constexpr double kBottomMargin = 16;
constexpr double kExtraHeight = 28;  // box height beyond the scaled nominal height

TitleLayout place(double textWidth, Size canvas) {
    const double W = static_cast<double>(canvas.width);
    const double H = static_cast<double>(canvas.height);
    TitleLayout layout;
    layout.textWidth = textWidth;
    layout.scale = std::min(1.0, kWidestText * W / std::max(textWidth, 1.0));
    layout.x0 = (W - layout.scale * textWidth) * 0.5;
    layout.y0 = H * kBaseline;
    layout.boxLeft = layout.x0 - kSideMargin;
    layout.boxBottom = layout.y0 - kBottomMargin;
    layout.boxWidth = layout.scale * textWidth + 2 * kSideMargin;
    layout.boxHeight = layout.scale * kNominalHeight + kExtraHeight;
    return layout;
}

}  // namespace

TitleLayout layoutTitle(const std::string& text, Size canvas) {
    const media::Drawing probe(1, 1);
    return place(probe.line(text, kFont).width(), canvas);
}

int missingGlyphs(const std::string& text) {
    const media::Drawing probe(1, 1);
    return probe.line(text, kFont).unknownGlyphs();
}

std::optional<Caption> title(const std::string& text, Size canvas) {
    if (text.empty()) return std::nullopt;
    const int width = static_cast<int>(std::floor(static_cast<double>(canvas.width)));
    const int height = static_cast<int>(std::floor(static_cast<double>(canvas.height)));

    media::Drawing drawing(width, height);
    check(drawing.usable(), sentences::kCannotDrawCaption);
    const media::TextLine line = drawing.line(text, kFont);
    const TitleLayout layout = place(line.width(), canvas);
    const double H = static_cast<double>(canvas.height);

    // The design's bottom-left-origin values, turned into top-left rows here and only here.
    drawing.fillRectangle(layout.boxLeft, H - layout.boxBottom - layout.boxHeight,
                          layout.boxWidth, layout.boxHeight, {0, 0, 0, kBoxAlpha});
    drawing.drawLine(line, layout.x0, H - layout.y0, layout.scale, {1, 1, 1, 1});
    check(drawing.finish(), sentences::kCaptionFailed);

    const unsigned char* data = drawing.pixels();
    check(data != nullptr, sentences::kCaptionFailed);
    const int sourceStride = drawing.stride();

    Caption caption;
    caption.width = width;
    caption.height = height;
    caption.stride = width * 4;
    caption.pixels.assign(static_cast<size_t>(caption.stride) * height, 0);
    caption.layout = layout;
    int top = height, bottom = 0, left = width, right = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * sourceStride);
        uint8_t* out = caption.pixels.data() + static_cast<size_t>(y) * caption.stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t argb = row[x];  // native-endian, premultiplied
            const uint8_t a = static_cast<uint8_t>(argb >> 24);
            if (a == 0) continue;
            out[4 * x + 0] = static_cast<uint8_t>(argb >> 16);
            out[4 * x + 1] = static_cast<uint8_t>(argb >> 8);
            out[4 * x + 2] = static_cast<uint8_t>(argb);
            out[4 * x + 3] = a;
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            left = std::min(left, x);
            right = std::max(right, x + 1);
        }
    }
    if (top < bottom) {
        caption.top = top;
        caption.bottom = bottom;
        caption.left = left;
        caption.right = right;
    }
    return caption;
}

namespace {

// BT.709 luma weights and the limited-range scale of the movie's pictures.
constexpr double kR = 0.2126, kG = 0.7152, kB = 0.0722;

}  // namespace

CaptionOverlay::CaptionOverlay(const Caption& caption) {
    if (caption.top >= caption.bottom) return;
    left_ = caption.left & ~1;
    top_ = caption.top & ~1;
    width_ = std::min(caption.width, (caption.right + 1) & ~1) - left_;
    height_ = std::min(caption.height, (caption.bottom + 1) & ~1) - top_;
    const int chromaWidth = (width_ + 1) / 2, chromaHeight = (height_ + 1) / 2;
    lumaAlpha_.assign(static_cast<size_t>(width_) * height_, 255);
    lumaColour_.assign(static_cast<size_t>(width_) * height_, 0);
    std::vector<double> sumA(static_cast<size_t>(chromaWidth) * chromaHeight, 0);
    std::vector<double> sumU(sumA.size(), 0), sumV(sumA.size(), 0);

    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const uint8_t* p = caption.pixel(left_ + x, top_ + y);
            const double a = p[3], r = p[0], g = p[1], b = p[2];
            // Premultiplied colour in limited-range Y'CbCr: the offsets scale with alpha too.
            const double luma = 16.0 * a / 255.0 + 219.0 / 255.0 * (kR * r + kG * g + kB * b);
            const double cb = 128.0 * a / 255.0 +
                              224.0 / 255.0 * ((b - (kR * r + kG * g + kB * b)) / (2 * (1 - kB)));
            const double cr = 128.0 * a / 255.0 +
                              224.0 / 255.0 * ((r - (kR * r + kG * g + kB * b)) / (2 * (1 - kR)));
            const size_t at = static_cast<size_t>(y) * width_ + x;
            lumaAlpha_[at] = static_cast<uint16_t>(255 - p[3]);
            lumaColour_[at] =
                static_cast<uint16_t>(std::lround(std::clamp(luma, 0.0, 255.0) * 255));
            const size_t c = static_cast<size_t>(y / 2) * chromaWidth + x / 2;
            sumA[c] += a;
            sumU[c] += cb;
            sumV[c] += cr;
        }
    }
    chromaAlpha_.resize(sumA.size());
    chromaU_.resize(sumA.size());
    chromaV_.resize(sumA.size());
    for (size_t c = 0; c < sumA.size(); ++c) {
        chromaAlpha_[c] = static_cast<uint16_t>(255 - std::lround(sumA[c] / 4));
        chromaU_[c] = static_cast<uint16_t>(std::lround(std::clamp(sumU[c] / 4, 0.0, 255.0) * 255));
        chromaV_[c] = static_cast<uint16_t>(std::lround(std::clamp(sumV[c] / 4, 0.0, 255.0) * 255));
    }
}

static inline uint8_t blend(uint8_t under, uint16_t inverseAlpha, uint16_t colour) {
    return static_cast<uint8_t>((under * inverseAlpha + colour + 127) / 255);
}

void CaptionOverlay::apply(uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v,
                           int strideV) const {
    for (int row = 0; row < height_; ++row) {
        uint8_t* out = y + static_cast<ptrdiff_t>(top_ + row) * strideY + left_;
        const uint16_t* alpha = lumaAlpha_.data() + static_cast<size_t>(row) * width_;
        const uint16_t* colour = lumaColour_.data() + static_cast<size_t>(row) * width_;
        for (int x = 0; x < width_; ++x) {
            if (alpha[x] != 255) out[x] = blend(out[x], alpha[x], colour[x]);
        }
    }
    const int chromaWidth = (width_ + 1) / 2, chromaHeight = (height_ + 1) / 2;
    for (int row = 0; row < chromaHeight; ++row) {
        uint8_t* outU = u + static_cast<ptrdiff_t>(top_ / 2 + row) * strideU + left_ / 2;
        uint8_t* outV = v + static_cast<ptrdiff_t>(top_ / 2 + row) * strideV + left_ / 2;
        const size_t base = static_cast<size_t>(row) * chromaWidth;
        for (int x = 0; x < chromaWidth; ++x) {
            const uint16_t alpha = chromaAlpha_[base + x];
            if (alpha == 255) continue;
            outU[x] = blend(outU[x], alpha, chromaU_[base + x]);
            outV[x] = blend(outV[x], alpha, chromaV_[base + x]);
        }
    }
}

void CaptionOverlay::apply(media::Image& frame) const {
    apply(frame.data(0), frame.stride(0), frame.data(1), frame.stride(1), frame.data(2),
          frame.stride(2));
}

}  // namespace lumo
