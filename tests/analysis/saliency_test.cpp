#include "analysis/saliency.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include "pictures.h"

namespace lumo::analysis {
namespace {

TEST(Saliency, PixelRectanglesBecomeBottomLeftRegions) {
    struct Case {
        cv::Rect pixels;
        Region region;
    };
    const cv::Size size(400, 200);
    const Case cases[] = {
        {{0, 0, 400, 200}, {0, 0, 1, 1}},
        {{0, 0, 100, 50}, {0, 0.75, 0.25, 0.25}},      // top-left corner → high y
        {{300, 150, 100, 50}, {0.75, 0, 0.25, 0.25}},  // bottom-right corner → y 0
        {{40, 20, 80, 40}, {0.1, 0.7, 0.2, 0.2}},
    };
    for (const Case& c : cases) {
        const Region r = normalisedRegion(c.pixels, size);
        EXPECT_DOUBLE_EQ(r.x, c.region.x);
        EXPECT_DOUBLE_EQ(r.y, c.region.y);
        EXPECT_DOUBLE_EQ(r.width, c.region.width);
        EXPECT_DOUBLE_EQ(r.height, c.region.height);
    }
}

TEST(Saliency, FocusIsTheFirstRegionsCentreMeasuredFromTheTop) {
    const Focus none = focus({});
    EXPECT_EQ(none.x, 0.5);
    EXPECT_EQ(none.y, 0.5);
    // A region near the bottom (y small in its own convention) has its focus near the bottom.
    const Focus low = focus({{0.1, 0.0, 0.2, 0.2}, {0.6, 0.6, 0.2, 0.2}});
    EXPECT_DOUBLE_EQ(low.x, 0.2);
    EXPECT_DOUBLE_EQ(low.y, 0.9);
}

TEST(Saliency, FlatPicturesHaveNoRegion) {
    SpectralSaliency model(nullptr);
    for (int level : {0, 128, 255}) {
        const Frame frame(cv::Mat(252, 448, CV_8UC3, cv::Scalar::all(level)));
        EXPECT_TRUE(model.regions(frame).empty()) << level;
        const Focus f = focus(model.regions(frame));
        EXPECT_EQ(f.x, 0.5);
        EXPECT_EQ(f.y, 0.5);
    }
    // Faint noise, as left by compression on a flat fill, is still nothing to look at.
    cv::Mat noisy(252, 448, CV_8UC3, cv::Scalar::all(100));
    cv::Mat noise(252, 448, CV_8UC3);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(3));
    noisy += noise;
    EXPECT_TRUE(model.regions(Frame(noisy)).empty());
}

TEST(Saliency, FocusFollowsAnOffCentreObject) {
    // A bright disc in the upper left of a dull, lightly noisy picture; then the same picture
    // turned upside down and mirrored: the focus must move with it.
    struct Case {
        cv::Point centre;
    };
    const Case cases[] = {{{100, 60}}, {{348, 192}}, {{340, 70}}};
    SpectralSaliency model(nullptr);
    for (const Case& c : cases) {
        cv::Mat picture(252, 448, CV_8UC3, cv::Scalar(70, 90, 80));
        cv::Mat noise(252, 448, CV_8UC3);
        cv::RNG(11).fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(6));
        picture += noise;
        cv::circle(picture, c.centre, 30, cv::Scalar(250, 230, 40), cv::FILLED, cv::LINE_AA);
        const auto regions = model.regions(Frame(picture));
        ASSERT_FALSE(regions.empty());
        const Focus f = focus(regions);
        EXPECT_NEAR(f.x, c.centre.x / 448.0, 0.03) << c.centre;
        EXPECT_NEAR(f.y, c.centre.y / 252.0, 0.03) << c.centre;
        // In the region's own convention the disc's centre is measured from the bottom.
        EXPECT_NEAR(regions[0].y + regions[0].height / 2, 1 - c.centre.y / 252.0, 0.03);
    }
}

TEST(Saliency, TheMostSalientBlobComesFirst) {
    // A large bright disc and a small dim one: the large one leads.
    cv::Mat picture(252, 448, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::circle(picture, cv::Point(340, 180), 36, cv::Scalar(255, 255, 255), cv::FILLED);
    cv::circle(picture, cv::Point(60, 50), 10, cv::Scalar(90, 90, 90), cv::FILLED);
    SpectralSaliency model(nullptr);
    const auto regions = model.regions(Frame(picture));
    ASSERT_FALSE(regions.empty());
    const Focus f = focus(regions);
    EXPECT_NEAR(f.x, 340 / 448.0, 0.05);
    EXPECT_NEAR(f.y, 180 / 252.0, 0.05);
}

// OpenCV contrib's spectral-residual map, the method's reference implementation: ours must give
// the same map and so the same regions, on every kind of picture the analysis meets.
cv::Mat contribMap(const cv::Mat& grey) {
    auto model = cv::saliency::StaticSaliencySpectralResidual::create();
    cv::Mat map;
    EXPECT_TRUE(model->computeSaliency(grey, map));
    return map;
}

cv::Mat greyOf(const cv::Mat& picture) { return Frame(picture).grey().clone(); }

TEST(Saliency, MapAndRegionsAreThoseOfContribsSpectralResidual) {
    struct Case {
        std::string name;
        cv::Mat grey;
    };
    std::vector<Case> cases;
    for (unsigned seed : {1U, 2U, 3U, 4U}) {
        cases.push_back({"landscape scene " + std::to_string(seed), greyOf(testing::naturalScene(448, 252, seed))});
        cases.push_back({"portrait scene " + std::to_string(seed), greyOf(testing::naturalScene(252, 448, seed))});
    }
    cases.push_back({"text page", greyOf(testing::textPage(448, 252, 0.6, 8))});
    cases.push_back({"square", greyOf(testing::naturalScene(448, 448, 9))});
    cases.push_back({"working size", greyOf(testing::naturalScene(64, 64, 5))});
    cases.push_back({"smaller than the working size", greyOf(testing::naturalScene(40, 23, 6))});
    cases.push_back({"odd size", greyOf(testing::naturalScene(331, 187, 7))});
    {
        cv::Mat faces(252, 448, CV_8UC3, cv::Scalar(60, 70, 80));
        testing::drawFace(faces, {300, 120});
        cv::circle(faces, cv::Point(70, 190), 30, cv::Scalar(255, 255, 60), cv::FILLED);
        cases.push_back({"face and disc", greyOf(faces)});
    }
    {
        // Hard edges and exact zeros in the spectrum: stripes of two levels.
        cv::Mat stripes(252, 448, CV_8U, cv::Scalar(0));
        for (int x = 0; x < 448; x += 32) stripes.colRange(x, std::min(x + 16, 448)).setTo(200);
        cases.push_back({"stripes", stripes});
    }
    size_t withRegions = 0;
    for (const Case& c : cases) {
        const cv::Mat ours = spectralResidualMap(c.grey);
        const cv::Mat theirs = contribMap(c.grey);
        ASSERT_EQ(ours.type(), CV_32F) << c.name;
        ASSERT_EQ(ours.size(), c.grey.size()) << c.name;
        ASSERT_EQ(theirs.size(), c.grey.size()) << c.name;
        double difference = 0;
        cv::minMaxLoc(cv::abs(ours - theirs), nullptr, &difference);
        EXPECT_LT(difference, 1e-5) << c.name;
        double peak = 0;
        cv::minMaxLoc(ours, nullptr, &peak);
        EXPECT_LE(peak, 1.0 + 1e-6) << c.name;  // 1 at the working size, at most 1 once resized
        EXPECT_GT(peak, 0.5) << c.name;
        // The regions of our map are those contrib's map gives.
        const auto regions = SpectralSaliency(nullptr).mapRegions(c.grey);
        EXPECT_EQ(regions, salientRegions(theirs)) << c.name;
        if (!regions.empty()) ++withRegions;
    }
    // Most of the pictures have regions to compare (a page of text or even stripes may have none).
    EXPECT_GE(withRegions, cases.size() - 2);
}

TEST(Saliency, MapFollowsTheObjectNotThePictureSize) {
    // The same picture at three sizes: the map's peak lies on the disc at every size.
    for (const cv::Size size : {cv::Size(448, 252), cv::Size(896, 504), cv::Size(224, 126)}) {
        cv::Mat picture(size, CV_8UC3, cv::Scalar(70, 90, 80));
        const cv::Point centre(size.width / 4, size.height * 2 / 3);
        cv::circle(picture, centre, size.height / 9, cv::Scalar(250, 230, 40), cv::FILLED);
        const cv::Mat map = spectralResidualMap(greyOf(picture));
        cv::Point peak;
        cv::minMaxLoc(map, nullptr, nullptr, nullptr, &peak);
        EXPECT_LT(cv::norm(peak - centre), size.height / 6.0) << size;
    }
}

TEST(Saliency, SceneRegionsLieInsideThePicture) {
    SpectralSaliency model(nullptr);
    for (unsigned seed : {1U, 2U, 3U}) {
        for (const Region& r : model.regions(Frame(testing::naturalScene(448, 252, seed)))) {
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_GT(r.width, 0);
            EXPECT_GT(r.height, 0);
            EXPECT_LE(r.x + r.width, 1 + 1e-12);
            EXPECT_LE(r.y + r.height, 1 + 1e-12);
        }
    }
}

}  // namespace
}  // namespace lumo::analysis

namespace lumo::analysis {
namespace {

TEST(Saliency, AFaceIsTheFirstRegion) {
    // A face and a bright disc: the face leads, with its own box.
    struct Case {
        cv::Point face;
        double scale;
    };
    const Case cases[] = {{{300, 120}, 1.0}, {{200, 126}, 1.3}, {{260, 126}, 1.6}};
    auto faces = std::make_shared<FaceDetector>();
    for (const Case& c : cases) {
        cv::Mat picture(252, 448, CV_8UC3, cv::Scalar(60, 70, 80));
        cv::circle(picture, cv::Point(70, 190), 30, cv::Scalar(255, 255, 60), cv::FILLED);
        testing::drawFace(picture, c.face, c.scale);
        SpectralSaliency withFaces(faces);
        const auto regions = withFaces.regions(Frame(picture));
        ASSERT_GE(regions.size(), 2U) << c.face;
        const Focus f = focus(regions);
        EXPECT_NEAR(f.x, c.face.x / 448.0, 0.04) << c.face;
        EXPECT_NEAR(f.y, c.face.y / 252.0, 0.06) << c.face;
        // It is exactly the detector's face box, turned into the region convention.
        const Frame frame(picture);
        ASSERT_EQ(frame.faces(*faces).size(), 1U) << c.face;
        EXPECT_EQ(regions[0], normalisedRegion(frame.faces(*faces)[0], cv::Size(448, 252)));
        // The region is the face's box, about 90 × 116 pixels at scale 1.
        EXPECT_NEAR(regions[0].width * 448, 90 * c.scale, 35 * c.scale) << c.face;
        EXPECT_NEAR(regions[0].height * 252, 116 * c.scale, 45 * c.scale) << c.face;
    }
}

}  // namespace
}  // namespace lumo::analysis
