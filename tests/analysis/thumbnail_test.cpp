/*
 * Checks the reduction of a grey picture to a 32x24 thumbnail and the figures measured from it:
 * mean brightness, mean difference between horizontal neighbours, and a signature of 48 cells, 8
 * across and 6 down, each averaging a 4x4 block. Most inputs are computed pixel by pixel so that
 * the expected values can be worked out by hand; a drawn picture then goes through both steps.
 */
#include "analysis/thumbnail.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "records/errors.h"

namespace lumo::analysis {
namespace {

// Pixels are stored row by row from the top. The parameter is a plain function pointer, so the
// lambdas passed in cannot capture anything.
Thumbnail filled(uint8_t (*value)(int x, int y)) {
    Thumbnail thumb{};
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) thumb[y * kThumbWidth + x] = value(x, y);
    }
    return thumb;
}

TEST(Thumbnail, UniformGrey) {
    const Measures m = measure(filled([](int, int) -> uint8_t { return 128; }));
    EXPECT_EQ(m.luma, 128);
    EXPECT_EQ(m.detail, 0);
    ASSERT_EQ(m.signature.size(), 48U);
    for (int64_t cell : m.signature) EXPECT_EQ(cell, 128);
}

TEST(Thumbnail, HalfBlackHalfWhite) {
    const Measures m = measure(filled([](int x, int) -> uint8_t { return x < 16 ? 0 : 255; }));
    EXPECT_DOUBLE_EQ(m.luma, 255.0 / 2);
    // Each of the 24 rows has one jump of 255 among its 31 neighbour pairs, and 31 * 24 = 744
    // pairs in all.
    EXPECT_DOUBLE_EQ(m.detail, 255.0 * 24 / 744);
    EXPECT_NEAR(m.detail, 8.23, 0.005);
    ASSERT_EQ(m.signature.size(), 48U);
    for (int cell = 0; cell < 48; ++cell) {
        // cell % 8 is the column; the edge at x = 16 falls between columns 3 and 4, so no cell
        // mixes black and white.
        EXPECT_EQ(m.signature[cell], cell % 8 < 4 ? 0 : 255) << cell;
    }
}

TEST(Thumbnail, IntegerArithmeticAndCellOrder) {
    // Value = x + 8y: cells are truncated block means, ordered row by row from the top left.
    const Measures m = measure(filled([](int x, int y) -> uint8_t { return x + 8 * y; }));
    // Sum over x of x = 496 per row × 24 rows, plus 8 × 32 × sum(y) = 8 × 32 × 276.
    EXPECT_DOUBLE_EQ(m.luma, (496.0 * 24 + 8.0 * 32 * 276) / 768);
    // Values peak at 31 + 8 * 23 = 215, so nothing wraps in 8 bits and each step to the right is
    // exactly 1.
    EXPECT_DOUBLE_EQ(m.detail, 1.0);
    // Top-left block: x 0..3, y 0..3 → mean 1.5 + 12 = 13.5 → 13.
    EXPECT_EQ(m.signature[0], 13);
    EXPECT_EQ(m.signature[1], 17);             // x 4..7: 5.5 + 12 = 17.5
    EXPECT_EQ(m.signature[8], 45);             // y 4..7: 1.5 + 44 = 45.5
    EXPECT_EQ(m.signature[47], 28 + 1 + 172);  // x 28..31, y 20..23: 29.5 + 172 = 201.5
}

TEST(Thumbnail, DetailCountsOnlyHorizontalNeighbours) {
    // Alternating black and white rows give the strongest vertical contrast, which must still
    // count as no detail.
    const Measures m = measure(filled([](int, int y) -> uint8_t { return y % 2 ? 255 : 0; }));
    EXPECT_EQ(m.detail, 0);
}

TEST(Thumbnail, DrawnPictureShrinksToItsLayout) {
    // 448 × 252 picture: left half black, right half white, top sixth mid-grey.
    cv::Mat picture(252, 448, CV_8UC1, cv::Scalar(0));
    picture(cv::Rect(224, 0, 224, 252)).setTo(255);
    // Painted last so that the band covers the white half too. A thumbnail pixel spans 14 x 10.5
    // picture pixels, so the edges at 224 and 42 land exactly on 16 and 4, and the loop can demand
    // exact values without blended borders.
    picture(cv::Rect(0, 0, 448, 42)).setTo(100);
    const Thumbnail thumb = thumbnail(picture);
    for (int y = 0; y < kThumbHeight; ++y) {
        for (int x = 0; x < kThumbWidth; ++x) {
            const int expected = y < 4 ? 100 : (x < 16 ? 0 : 255);
            EXPECT_EQ(thumb[y * kThumbWidth + x], expected) << x << "," << y;
        }
    }
    // Row 0 is the top row.
    const Measures m = measure(thumb);
    // The band's four thumbnail rows fill the first row of cells exactly; cells 40 and 47 are the
    // two ends of the bottom row.
    EXPECT_EQ(m.signature[0], 100);
    EXPECT_EQ(m.signature[40], 0);
    EXPECT_EQ(m.signature[47], 255);
}

TEST(Thumbnail, RefusesAnEmptyPicture) {
    try {
        thumbnail(cv::Mat());
        FAIL() << "an empty picture was accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "灰度分析失败");
    }
}

}  // namespace
}  // namespace lumo::analysis
