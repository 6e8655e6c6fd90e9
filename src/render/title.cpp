#include "render/title.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "records/errors.h"

namespace lumo {
namespace {

// The caption design: the font stands in for the platform's semibold caption face.
constexpr const char* kFontFamily = "Noto Sans CJK SC";
constexpr double kFontPixels = 54;
constexpr double kBoxAlpha = 0.64;
constexpr double kWidestText = 0.84;   // of the canvas width
constexpr double kBaseline = 0.1;      // of the canvas height, above the bottom edge
constexpr double kNominalHeight = 48;  // scaled with the text
constexpr double kSideMargin = 18;
constexpr double kBottomMargin = 16;
constexpr double kExtraHeight = 28;  // box height beyond the scaled nominal height

struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct ObjectFree {
    void operator()(void* object) const { g_object_unref(object); }
};
struct FontFree {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
struct OptionsFree {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;
using Layout = std::unique_ptr<PangoLayout, ObjectFree>;

// One unwrapped line of plain text (never markup) in the caption font, unhinted so that its width
// scales exactly with the font size.
Layout makeLine(cairo_t* context, const std::string& text) {
    Layout layout(pango_cairo_create_layout(context));
    std::unique_ptr<cairo_font_options_t, OptionsFree> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
    pango_layout_context_changed(layout.get());

    std::unique_ptr<PangoFontDescription, FontFree> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), kFontFamily);
    pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(font.get(), kFontPixels * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_width(layout.get(), -1);
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

double lineWidth(PangoLayout* layout) {
    PangoRectangle logical{};
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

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
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    Context context(cairo_create(surface.get()));
    Layout line = makeLine(context.get(), text);
    return place(lineWidth(line.get()), canvas);
}

int missingGlyphs(const std::string& text) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    Context context(cairo_create(surface.get()));
    Layout line = makeLine(context.get(), text);
    return pango_layout_get_unknown_glyphs_count(line.get());
}

std::optional<Caption> title(const std::string& text, Size canvas) {
    if (text.empty()) return std::nullopt;
    const int width = static_cast<int>(std::floor(static_cast<double>(canvas.width)));
    const int height = static_cast<int>(std::floor(static_cast<double>(canvas.height)));

    Surface surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0), std::max(height, 0)));
    check(width > 0 && height > 0 && cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS,
          "无法绘制字幕");
    Context context(cairo_create(surface.get()));
    check(cairo_status(context.get()) == CAIRO_STATUS_SUCCESS, "无法绘制字幕");

    Layout line = makeLine(context.get(), text);
    const TitleLayout layout = place(lineWidth(line.get()), canvas);
    const double H = static_cast<double>(canvas.height);

    // The design's bottom-left-origin values, turned into top-left rows here and only here.
    cairo_set_source_rgba(context.get(), 0, 0, 0, kBoxAlpha);
    cairo_rectangle(context.get(), layout.boxLeft, H - layout.boxBottom - layout.boxHeight,
                    layout.boxWidth, layout.boxHeight);
    cairo_fill(context.get());

    cairo_translate(context.get(), layout.x0, H - layout.y0);
    cairo_scale(context.get(), layout.scale, layout.scale);
    cairo_set_source_rgba(context.get(), 1, 1, 1, 1);
    cairo_move_to(context.get(), 0, 0);
    pango_cairo_show_layout_line(context.get(), pango_layout_get_line_readonly(line.get(), 0));
    cairo_surface_flush(surface.get());
    check(cairo_status(context.get()) == CAIRO_STATUS_SUCCESS, "字幕渲染失败");

    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    check(data != nullptr, "字幕渲染失败");
    const int sourceStride = cairo_image_surface_get_stride(surface.get());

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
