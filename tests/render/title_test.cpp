// Caption pictures: geometry of the box and the line, shrink-to-fit, transparency outside the box,
// the blend into I420 frames, and counting user-perceived characters.

#include "render/title.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "records/errors.h"
#include "render/text.h"

namespace lumo {
namespace {

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(Characters, CountsWhatAReaderSees) {
    struct Case {
        std::string text;
        int64_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"字幕", 2},
        {"e\xCC\x81", 1},                         // e + combining acute
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", 1},  // a flag: two regional indicators
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         1},  // ZWJ family
        {repeat("字", 24), 24},
        {repeat("字", 25), 25},
        {"a\r\nb", 3},  // CR LF is one
    };
    for (const Case& c : cases) EXPECT_EQ(characters(c.text), c.expected) << c.text;
}

// The one caption check every face uses: length first, then text a line cannot draw.
TEST(CaptionCheck, RefusesWhatCannotBeDrawnAsOneLine) {
    struct Case {
        std::string text;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"", nullptr},
        {"海边的一天", nullptr},
        {repeat("字", 24), nullptr},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         nullptr},                                  // ZWJ family
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", nullptr},  // thumbs up, skin tone
        {"\xE2\x9D\xA4\xEF\xB8\x8F", nullptr},           // heart + variation selector
        {repeat("字", 25), kCaptionTooLong},
        {"bell\a", kCaptionControl},
        {"\x1b[31mred", kCaptionControl},
        {"one\rtwo", kCaptionControl},
        {"one\ntwo", kCaptionControl},
        {"tab\there", kCaptionControl},
        {std::string("nul\0cut", 7), kCaptionControl},
        {"del\x7f", kCaptionControl},
        {"c1\xC2\x85", kCaptionControl},             // U+0085
        {"line\xE2\x80\xA8sep", kCaptionControl},    // U+2028
        {"bad\xFF", kCaptionEncoding},
        {"cut\xE5\xAD", kCaptionEncoding},           // a truncated 字
        {"\xC0\xAF", kCaptionEncoding},              // an over-long '/'
        {"\xED\xA0\x80", kCaptionEncoding},          // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.message) {
            EXPECT_NO_THROW(checkCaption(c.text));
            continue;
        }
        try {
            checkCaption(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
    }
}

// Every script a user may type has a font: no character is drawn as an empty box.
TEST(Title, EveryScriptHasAFont) {
    const char* texts[] = {
        "Caption",
        "海边的一天",
        "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",  // Thai
        "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",  // Devanagari
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",                                  // Arabic
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",                          // Cyrillic
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",   // family
        "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3",                                          // flag
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                          // skin tone
    };
    for (const char* text : texts) EXPECT_EQ(missingGlyphs(text), 0) << text;
}

// Emoji are drawn in their own colours through Cairo, not as white outlines.
TEST(Title, EmojiAreDrawnInColour) {
    const std::optional<Caption> caption = title("\xF0\x9F\x8D\x8E", Size{1920, 1080});  // apple
    ASSERT_TRUE(caption);
    int coloured = 0;
    for (int y = caption->top; y < caption->bottom; ++y) {
        for (int x = caption->left; x < caption->right; ++x) {
            const uint8_t* p = caption->pixel(x, y);
            // Red over the box: far more red than green and blue.
            if (p[3] > 200 && p[0] > p[1] + 80 && p[0] > p[2] + 80) ++coloured;
        }
    }
    EXPECT_GT(coloured, 200);
}

TEST(Title, EmptyTextHasNoPicture) {
    EXPECT_FALSE(title("", Size{1920, 1080}).has_value());
}

// 24 full-width characters measure 1296 at 54 px: the worked sizes of the caption design.
TEST(Title, WorkedSizesOnBothCanvases) {
    const std::string text = repeat("字", 24);
    const TitleLayout wide = layoutTitle(text, Size{1920, 1080});
    EXPECT_NEAR(wide.textWidth, 1296, 0.5);
    EXPECT_DOUBLE_EQ(wide.scale, 1.0);
    EXPECT_NEAR(wide.boxWidth, 1332, 0.5);
    EXPECT_DOUBLE_EQ(wide.boxHeight, 76);
    EXPECT_DOUBLE_EQ(wide.boxBottom, 92);
    EXPECT_DOUBLE_EQ(wide.y0, 108);
    EXPECT_NEAR(wide.boxLeft, (1920 - 1332) / 2.0, 0.5);

    const TitleLayout tall = layoutTitle(text, Size{1080, 1920});
    EXPECT_NEAR(tall.scale, 0.7, 1e-3);
    EXPECT_NEAR(tall.scale * tall.textWidth, 0.84 * 1080, 1e-6);  // drawn exactly 84 % wide
    EXPECT_NEAR(tall.boxWidth, 0.84 * 1080 + 36, 1e-6);
    EXPECT_NEAR(tall.boxHeight, 61.6, 0.05);
    EXPECT_DOUBLE_EQ(tall.boxBottom, 176);
    EXPECT_DOUBLE_EQ(tall.y0, 192);
}

TEST(Title, ShortTextKeepsItsSizeAndLongTextShrinksToFit) {
    const TitleLayout shortLine = layoutTitle("你好", Size{1920, 1080});
    EXPECT_DOUBLE_EQ(shortLine.scale, 1.0);
    EXPECT_NEAR(shortLine.textWidth, 108, 0.5);

    const std::string text = repeat("字", 20);  // 1080 wide: fits 1920 × 0.84, not 1080 × 0.84
    const TitleLayout wide = layoutTitle(text, Size{1920, 1080});
    const TitleLayout tall = layoutTitle(text, Size{1080, 1920});
    EXPECT_DOUBLE_EQ(wide.scale, 1.0);
    EXPECT_LT(tall.scale, 1.0);
    EXPECT_NEAR(tall.scale * tall.textWidth, 0.84 * 1080, 1e-6);
    // Margins are not scaled.
    EXPECT_NEAR(tall.boxWidth - tall.scale * tall.textWidth, 36, 1e-9);
    EXPECT_NEAR(tall.boxHeight - tall.scale * 48, 28, 1e-9);
    EXPECT_NEAR(tall.y0 - tall.boxBottom, 16, 1e-9);
}

TEST(Title, PictureIsTransparentOutsideTheBox) {
    for (Size canvas : {Size{1920, 1080}, Size{1080, 1920}}) {
        auto caption = title("字幕 Caption gjpqy", canvas);
        ASSERT_TRUE(caption.has_value());
        ASSERT_EQ(caption->width, canvas.width);
        ASSERT_EQ(caption->height, canvas.height);
        const TitleLayout& l = caption->layout;
        // The box in top-left rows.
        const double top = static_cast<double>(canvas.height) - l.boxBottom - l.boxHeight;
        const double bottom = static_cast<double>(canvas.height) - l.boxBottom;
        EXPECT_GE(caption->top, std::floor(top));
        EXPECT_LE(caption->bottom, std::ceil(bottom));
        EXPECT_GE(caption->left, std::floor(l.boxLeft));
        EXPECT_LE(caption->right, std::ceil(l.boxLeft + l.boxWidth));
        int64_t outside = 0, white = 0;
        for (int y = 0; y < caption->height; ++y) {
            for (int x = 0; x < caption->width; ++x) {
                const uint8_t* p = caption->pixel(x, y);
                const bool inBox = y >= std::floor(top) && y < std::ceil(bottom) &&
                                   x >= std::floor(l.boxLeft) &&
                                   x < std::ceil(l.boxLeft + l.boxWidth);
                if (!inBox) outside += p[0] | p[1] | p[2] | p[3];
                white += p[0] == 255 && p[3] == 255;
                ASSERT_LE(p[0], p[3]);  // premultiplied
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(white, 100);  // glyphs are opaque white
        // The box margin (left of the text) is black at alpha 0.64.
        const uint8_t* margin =
            caption->pixel(static_cast<int>(l.boxLeft) + 5, static_cast<int>((top + bottom) / 2));
        EXPECT_EQ(margin[0], 0);
        EXPECT_NEAR(margin[3], 0.64 * 255, 1.0);
    }
}

TEST(CaptionOverlay, ChangesOnlyTheBoxOfAFrame) {
    const Size canvas{1920, 1080};
    auto caption = title("字幕", canvas);
    ASSERT_TRUE(caption.has_value());
    media::Image frame(media::PixelFormat::I420, 1920, 1080);
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < frame.planeHeight(plane); ++y) {
            std::memset(frame.row(y, plane), plane == 0 ? 180 : 100, frame.planeWidth(plane));
        }
    }
    CaptionOverlay(*caption).apply(frame);
    const TitleLayout& l = caption->layout;
    const int top = static_cast<int>(std::floor(1080 - l.boxBottom - l.boxHeight));
    const int bottom = static_cast<int>(std::ceil(1080 - l.boxBottom));
    const int left = static_cast<int>(std::floor(l.boxLeft));
    const int right = static_cast<int>(std::ceil(l.boxLeft + l.boxWidth));
    int64_t changedOutside = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const bool inBox = y >= top - 1 && y < bottom + 1 && x >= left - 1 && x < right + 1;
            if (!inBox && frame.row(y)[x] != 180) ++changedOutside;
        }
    }
    EXPECT_EQ(changedOutside, 0);
    // The box darkens the picture: 180 over black at 0.64 → 16 + (180 − 16) × 0.36 ≈ 75.
    const int midRow = (top + bottom) / 2;
    EXPECT_NEAR(frame.row(midRow)[left + 6], 16 + (180 - 16) * 0.36, 2);
    // Chroma of a neutral box over a tinted picture moves toward neutral (128).
    const uint8_t chroma = frame.row(midRow / 2, 1)[(left + 6) / 2];
    EXPECT_NEAR(chroma, 128 + (100 - 128) * 0.36, 2);
    // Glyphs are white: some luma in the box reaches the top of the range.
    int brightest = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) brightest = std::max<int>(brightest, frame.row(y)[x]);
    }
    EXPECT_GE(brightest, 230);
}

}  // namespace
}  // namespace lumo
