// The picture-quality measures on drawn pictures: exposure shares, sharpness against a blurred
// copy, and the shift phase correlation finds between a picture and a moved copy.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "analysis/quality.h"

namespace lumo::analysis {
namespace {

// Random greys at an eighth of the size, enlarged with cubic interpolation, give smooth blobs
// about 8 pixels across. The same seed gives the same noise on each run. Both sides must be at
// least 8, or the noise is empty and cannot be resized.
cv::Mat texture(int width, int height, unsigned seed) {
    cv::Mat noise(height / 8, width / 8, CV_8UC1);
    std::mt19937 random(seed);
    for (int y = 0; y < noise.rows; ++y)
        for (int x = 0; x < noise.cols; ++x) noise.at<uint8_t>(y, x) = random() % 256;
    cv::Mat picture;
    cv::resize(noise, picture, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    return picture;
}

TEST(QualityMeasures, ExposureShares) {
    struct Row {
        int grey;
        // The limits are inclusive: 20 still counts as dark and 250 already as blown. A flat
        // picture's shares can only be 0 or 1.
        double dark, blown;
    } rows[] = {{0, 1, 0}, {20, 1, 0}, {21, 0, 0}, {128, 0, 0}, {249, 0, 0}, {250, 0, 1}, {255, 0, 1}};
    for (const Row& row : rows) {
        const Exposure e = exposure(cv::Mat(24, 32, CV_8UC1, cv::Scalar(row.grey)));
        EXPECT_EQ(e.dark, row.dark) << row.grey;
        EXPECT_EQ(e.blown, row.blown) << row.grey;
    }
    cv::Mat half(10, 10, CV_8UC1, cv::Scalar(0));
    // Three of the ten rows turn white: 30 of 100 pixels blown, 70 dark.
    half(cv::Rect(0, 0, 10, 3)).setTo(255);
    EXPECT_DOUBLE_EQ(exposure(half).dark, 0.7);
    EXPECT_DOUBLE_EQ(exposure(half).blown, 0.3);
}

TEST(QualityMeasures, BlurLowersSharpness) {
    const cv::Mat sharp = texture(448, 252, 1);
    double last = sharpness(sharp);
    EXPECT_GT(last, 20);
    for (double sigma : {1.0, 3.0, 8.0}) {
        cv::Mat blurred;
        // Each pass blurs the original, not the last result; the empty size lets OpenCV derive the
        // kernel from sigma.
        cv::GaussianBlur(sharp, blurred, cv::Size(), sigma);
        const double value = sharpness(blurred);
        EXPECT_LT(value, last) << sigma;
        last = value;
    }
    EXPECT_LT(last, 0.05 * sharpness(sharp));
    EXPECT_EQ(sharpness(cv::Mat(24, 32, CV_8UC1, cv::Scalar(90))), 0);
}

TEST(QualityMeasures, ShiftFindsTheCameraMove) {
    // At the analysis picture's size and at a glance's (a 1080p frame's luma shrunk twelvefold).
    struct Size {
        int width, height;
    } sizes[] = {{448, 252}, {kGlanceSide, kGlanceSide * 9 / 16}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.width);
        // The margins leave room for moves from -30 up to 42 across and 38 down; a larger one
        // would put the crop outside the picture and throw.
        const cv::Mat wide = texture(size.width + 72, size.height + 68, 2);
        const cv::Mat before = wide(cv::Rect(30, 30, size.width, size.height)).clone();
        struct Move {
            int dx, dy;
        } moves[] = {{0, 0}, {3, 0}, {0, -4}, {12, 9}, {-20, 5}, {30, 12}, {-28, 20}};
        for (const Move& m : moves) {
            const cv::Mat after =
                wide(cv::Rect(30 + m.dx, 30 + m.dy, size.width, size.height)).clone();
            // Only the length of the move is compared, not its direction: (12, 9) must give about
            // 15 pixels.
            EXPECT_NEAR(shift(before, after), std::hypot(m.dx, m.dy), 0.6) << m.dx << "," << m.dy;
        }
        // A flat pair carries no shift, nor does a pair of unrelated noise (a dark, grainy
        // picture).
        const cv::Mat flat(size.height, size.width, CV_8UC1, cv::Scalar(128));
        EXPECT_NEAR(shift(flat, flat), 0, 1e-6);
        // Seeded once, outside the loop, so the twenty pairs differ from each other.
        std::mt19937 random(7);
        for (int k = 0; k < 20; ++k) {
            cv::Mat a(size.height, size.width, CV_8UC1), b(size.height, size.width, CV_8UC1);
            for (cv::Mat* m : {&a, &b}) {
                for (int y = 0; y < m->rows; ++y)
                    for (int x = 0; x < m->cols; ++x) m->at<uint8_t>(y, x) = 8 + random() % 8;
            }
            // Exactly 0: a chance match between unrelated grain must not count as even a small
            // move.
            EXPECT_EQ(shift(a, b), 0) << k;
        }
    }
}

}  // namespace
}  // namespace lumo::analysis
