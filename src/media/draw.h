#pragma once
// Drawing — a picture drawn with Cairo, and one line of plain text laid out on it with Pango.
//
// A Drawing is width × height pixels of premultiplied ARGB (Cairo's ARGB32: one native-endian
// 32-bit word a pixel, alpha in the top byte), cleared to transparent black. A TextLine is one
// unwrapped line of plain text (never markup) in one font, unhinted, so that its width scales
// exactly with the size it is drawn at. Coordinates have the usual top-left origin.
//
// Ownership: each owns its Cairo and Pango handles and frees them on destruction; a TextLine
// does not refer to the Drawing it was laid out for. Failures are no exceptions: `usable` and
// `finish` say whether Cairo managed, and the caller words the refusal.
// Thread-safety: one thread at a time for each; separate objects on any threads. Calls block
// only on font loading.

#include <cstdint>
#include <memory>
#include <string>

namespace lumo::media {

struct Font {
    const char* family = "";
    double pixels = 0;  // the absolute size
    bool bold = false;
};

// A colour with its alpha, each 0 … 1 (not premultiplied).
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

class TextLine {
  public:
    ~TextLine();
    TextLine(TextLine&&) noexcept;
    TextLine& operator=(TextLine&&) noexcept;

    // The typographic (logical) width of the line in pixels at its font's size.
    double width() const;
    // How many characters no installed font can draw (Pango then draws an empty box with the
    // code point): 0 when every script of the text has a font.
    int unknownGlyphs() const;

  private:
    friend class Drawing;
    struct State;
    explicit TextLine(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class Drawing {
  public:
    Drawing(int width, int height);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // Whether there is something to draw on: false for an empty size or when Cairo refused the
    // surface or its context (nothing else may be called then).
    bool usable() const;

    // `text` laid out in `font` for this drawing (grey antialiasing, no hinting).
    TextLine line(const std::string& text, const Font& font) const;

    void fillRectangle(double left, double top, double width, double height, const Rgba& colour);
    // Draws `line` in `colour`, scaled by `scale`, with its baseline origin at (x, y).
    void drawLine(const TextLine& line, double x, double y, double scale, const Rgba& colour);

    // Ends the drawing: false when any drawing failed.
    bool finish();
    // The pixels, `stride` bytes a row, rows top first; nullptr when the surface has none.
    const uint8_t* pixels() const;
    int stride() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumo::media
