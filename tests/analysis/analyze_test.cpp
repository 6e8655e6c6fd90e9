#include "analysis/analyze.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fixtures.h"
#include "pictures.h"

namespace lumo {
namespace {

using testing::Sound;

TEST(Analyze, PhotoGivesOneObservationAtZero) {
    testing::TempFolder folder;
    ASSERT_TRUE(
        cv::imwrite(folder.file("grey.png"), cv::Mat(336, 448, CV_8UC3, cv::Scalar::all(128))));
    const Source source(folder.file("grey.png"));
    const auto observations = analyze(source);
    ASSERT_EQ(observations.size(), 1U);
    const Observation& o = observations.front();
    EXPECT_EQ(o.at, 0);
    EXPECT_EQ(o.rms, 0);
    EXPECT_NEAR(o.luma, 128, 1.5);
    EXPECT_NEAR(o.detail, 0, 0.2);
    ASSERT_EQ(o.signature.size(), 48U);
    for (int64_t cell : o.signature) EXPECT_NEAR(cell, 128, 2);
    // A flat picture has nothing salient and nothing to classify.
    EXPECT_EQ(o.focusX, 0.5);
    EXPECT_EQ(o.focusY, 0.5);
    EXPECT_EQ(o.label, "");
    EXPECT_EQ(o.confidence, 0);
}

TEST(Analyze, PhotoOfAPageIsADocument) {
    testing::TempFolder folder;
    cv::Mat page;
    cv::cvtColor(testing::textPage(896, 504, 1.0, 11), page, cv::COLOR_RGB2BGR);
    ASSERT_TRUE(cv::imwrite(folder.file("page.png"), page));
    const auto observations = analyze(Source(folder.file("page.png")));
    ASSERT_EQ(observations.size(), 1U);
    EXPECT_EQ(observations[0].label, "document");
    EXPECT_GE(observations[0].confidence, 0.8F);
    // White page, dark text: bright, with detail.
    EXPECT_GT(observations[0].luma, 180);
    EXPECT_GT(observations[0].detail, 1);
}

TEST(Analyze, FocusFollowsAnOffCentreSubjectInAPhoto) {
    testing::TempFolder folder;
    cv::Mat picture(360, 640, CV_8UC3, cv::Scalar(80, 90, 70));
    cv::circle(picture, cv::Point(500, 270), 45, cv::Scalar(40, 230, 250), cv::FILLED);
    ASSERT_TRUE(cv::imwrite(folder.file("subject.png"), picture));
    const auto observations = analyze(Source(folder.file("subject.png")));
    ASSERT_EQ(observations.size(), 1U);
    EXPECT_NEAR(observations[0].focusX, 500 / 640.0, 0.04);
    EXPECT_NEAR(observations[0].focusY, 270 / 360.0, 0.04);  // lower right: measured from the top
}

TEST(Analyze, MomentsOfVideos) {
    struct Case {
        double seconds;
        int fps;
        std::string size;
        std::vector<double> times;  // the centres of the slices
    };
    std::vector<double> long180;
    for (int i = 0; i < 60; ++i) long180.push_back(1.5 + 3 * i);
    const Case cases[] = {
        {0.4, 10, "64x36", {0.2}},
        {2.5, 10, "64x36", {5.0 / 12, 15.0 / 12, 25.0 / 12}},
        {180, 2, "32x18", long180},
    };
    testing::TempFolder folder;
    for (const Case& c : cases) {
        const Source source(
            testing::clip(folder, "clip.mp4", c.seconds, Sound::None, c.size, c.fps));
        const auto observations = analyze(source);
        ASSERT_EQ(observations.size(), c.times.size()) << c.seconds;
        double previous = -1;
        for (size_t i = 0; i < c.times.size(); ++i) {
            // The actual time of the decoded frame, within the sampling tolerance.
            EXPECT_NEAR(observations[i].at, c.times[i], 0.2 + 1e-9) << c.seconds << " #" << i;
            EXPECT_GT(observations[i].at, previous);
            previous = observations[i].at;
            EXPECT_EQ(observations[i].rms, 0);
            EXPECT_EQ(observations[i].signature.size(), 48U);
        }
    }
}

TEST(Analyze, Loudness) {
    testing::TempFolder folder;
    {
        const auto silent = analyze(Source(testing::clip(folder, "silent.mp4", 2, Sound::Silent)));
        ASSERT_EQ(silent.size(), 2U);
        for (const Observation& o : silent) EXPECT_EQ(o.rms, 0);
    }
    struct Case {
        double amplitude;
    };
    for (const Case c : {Case{0.5}, Case{0.1}}) {
        const Source source(
            testing::clip(folder, "tone.mov", 3, Sound::Tone, "64x36", 10, c.amplitude));
        ASSERT_TRUE(source.info().audio);
        const auto observations = analyze(source);
        ASSERT_EQ(observations.size(), 3U);
        // A sine of amplitude A has an rms of A / √2.
        for (const Observation& o : observations) {
            EXPECT_NEAR(o.rms, c.amplitude / std::sqrt(2.0), 0.002) << c.amplitude;
        }
    }
}

TEST(Analyze, MeasuresFollowThePicture) {
    // The test pattern moves, so two moments of it differ; the same clip analysed twice does not.
    testing::TempFolder folder;
    const Source source(testing::clip(folder, "pattern.mp4", 3, Sound::None, "160x90", 10));
    const auto first = analyze(source);
    const auto again = analyze(source);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(first, again);
    EXPECT_NE(first[0].signature, first[2].signature);
    for (const Observation& o : first) {
        EXPECT_GT(o.detail, 1);
        EXPECT_GT(o.luma, 10);
        EXPECT_LT(o.luma, 245);
    }
}

// The quality measures of each moment from the video itself: a still random texture filmed
// steady, then shaken (the view jumping a few per cent of the width from frame to frame), then
// steady again but out of focus, then in a dark pocket. Steady moments measure little motion,
// shaken ones much; the blurred stretch is far less sharp and the pocket dark.
TEST(Analyze, QualityMeasuresOfSteadyShakenBlurredAndDarkFootage) {
    testing::TempFolder folder;
    const std::string texture = testing::ffmpeg(
        "-f lavfi -i nullsrc=s=800x450,geq=lum='random(1)*255':cb=128:cr=128,gblur=sigma=2.5 "
        "-frames:v 1",
        folder.file("texture.png"));
    const std::string view =
        "crop=640:360:'if(between(t,2,4),80+12*sin(n*2.3),80)':'if(between(t,2,4),45+8*cos(n*1.9),"
        "45)',"
        "gblur=sigma=10:enable='between(t,4,6)',lutyuv=y='val*0.05':enable='gte(t,6)'";
    const Source source(testing::ffmpeg("-loop 1 -framerate 30 -i '" + texture + "' -t 8 -vf \"" +
                                            view +
                                            "\" -c:v libx264 -preset veryfast -pix_fmt yuv420p",
                                        folder.file("filmed.mp4")));
    const auto observations = analyze(source);
    ASSERT_EQ(observations.size(), 8U);
    for (size_t i = 0; i < observations.size(); ++i) {
        SCOPED_TRACE(i);
        const Observation& o = observations[i];
        ASSERT_TRUE(o.quality.has_value());
        const PictureQuality& q = *o.quality;
        const bool shaken = i == 2 || i == 3, blurred = i == 4 || i == 5, dark = i >= 6;
        if (shaken) {
            EXPECT_GT(q.shake, 0.015);
        } else if (!dark) {
            EXPECT_LT(q.shake, 0.002);
        }
        EXPECT_EQ(q.dark > 0.85, dark);
        EXPECT_EQ(q.blown, 0);
        if (blurred) EXPECT_LT(q.sharpness, 0.1 * observations[0].quality->sharpness);
        if (!blurred && !dark) EXPECT_GT(q.sharpness, 0.5 * observations[0].quality->sharpness);
    }
}

}  // namespace
}  // namespace lumo
