/*
 * Paints rectangles and single lines of text into a Cairo image in memory. A Drawing is made first
 * and asked whether it is usable; its `line` lays text out, the resulting TextLine can be
 * measured, and drawLine paints it at any scale. `finish` comes before the pixels are read,
 * because it flushes what Cairo still holds back and reports errors from the earlier calls.
 */
#include "media/draw.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

namespace lumo::media {
namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
// A PangoLayout is a GObject: it is released by giving up a reference, not by a free function of
// its own.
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

}  // namespace

struct TextLine::State {
    Layout layout;
};

TextLine::TextLine(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type; unique_ptr could not destroy it from the header.
TextLine::~TextLine() = default;
TextLine::TextLine(TextLine&&) noexcept = default;
TextLine& TextLine::operator=(TextLine&&) noexcept = default;

// Pango measures in units of 1/PANGO_SCALE pixel (PANGO_SCALE is 1024), so a logical width of
// 51200 is 50 pixels. The ink extents are not asked for.
double TextLine::width() const {
    PangoRectangle logical{};
    pango_layout_line_get_extents(pango_layout_get_line_readonly(state_->layout.get(), 0), nullptr,
                                  &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

int TextLine::unknownGlyphs() const {
    return pango_layout_get_unknown_glyphs_count(state_->layout.get());
}

struct Drawing::State {
    Surface surface;
    Context context;
    bool usable = false;
};

Drawing::Drawing(int width, int height) : state_(std::make_unique<State>()) {
    State& s = *state_;
    // Negative sizes are raised to 0, which Cairo accepts as a valid empty surface. That is why
    // `usable` below tests the size as well as the two statuses.
    s.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0),
                                               std::max(height, 0)));
    // Cairo hands out an object in an error state rather than none: a context always exists.
    s.context.reset(cairo_create(s.surface.get()));
    s.usable = width > 0 && height > 0 &&
               cairo_surface_status(s.surface.get()) == CAIRO_STATUS_SUCCESS &&
               cairo_status(s.context.get()) == CAIRO_STATUS_SUCCESS;
}

Drawing::~Drawing() = default;

bool Drawing::usable() const {
    return state_->usable;
}

TextLine Drawing::line(const std::string& text, const Font& font) const {
    Layout layout(pango_cairo_create_layout(state_->context.get()));
    std::unique_ptr<cairo_font_options_t, OptionsFree> options(cairo_font_options_create());
    // With metrics hinting on, advances would be rounded to whole pixels and the width would no
    // longer grow in proportion to the scale.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
    // The layout has to be told that its context changed, or it may keep results made with the
    // former font options.
    pango_layout_context_changed(layout.get());

    std::unique_ptr<PangoFontDescription, FontFree> description(pango_font_description_new());
    pango_font_description_set_family(description.get(), font.family);
    pango_font_description_set_weight(description.get(),
                                      font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in Pango units and skips the conversion from points by screen
    // resolution: 20 pixels are passed as 20480.
    pango_font_description_set_absolute_size(description.get(), font.pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description.get());
    pango_layout_set_width(layout.get(), -1);
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return TextLine(std::make_unique<TextLine::State>(TextLine::State{std::move(layout)}));
}

void Drawing::fillRectangle(double left, double top, double width, double height,
                            const Rgba& colour) {
    cairo_t* context = state_->context.get();
    cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_rectangle(context, left, top, width, height);
    cairo_fill(context);
}

void Drawing::drawLine(const TextLine& line, double x, double y, double scale,
                       const Rgba& colour) {
    cairo_t* context = state_->context.get();
    cairo_save(context);
    // Moving before scaling keeps x and y in the drawing's own pixels: at x = 100 and scale 2, a
    // point 10 units into the line lands at 120.
    cairo_translate(context, x, y);
    cairo_scale(context, scale, scale);
    cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, colour.alpha);
    // Pango draws from the current point and takes it as the left end of the baseline.
    cairo_move_to(context, 0, 0);
    pango_cairo_show_layout_line(context,
                                 pango_layout_get_line_readonly(line.state_->layout.get(), 0));
    cairo_restore(context);
}

// A Cairo context keeps its first error and ignores later drawing, so one check at the end covers
// all the calls before it.
bool Drawing::finish() {
    cairo_surface_flush(state_->surface.get());
    return cairo_status(state_->context.get()) == CAIRO_STATUS_SUCCESS;
}

const uint8_t* Drawing::pixels() const {
    return cairo_image_surface_get_data(state_->surface.get());
}

// Cairo decides the row length, so step through rows by this value rather than by width times 4.
int Drawing::stride() const {
    return cairo_image_surface_get_stride(state_->surface.get());
}

}  // namespace lumo::media
