#include "analysis/classifier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "analysis/models.h"
#include "onnx_writer.h"
#include "pictures.h"
#include "records/errors.h"

namespace lumo::analysis {
namespace {

namespace fs = std::filesystem;

TEST(DocumentDetector, TextPagesAreDocuments) {
    struct Case {
        int width, height;
        double fontScale;
        int lines;
        float least;  // confidence
    };
    const Case cases[] = {
        {448, 252, 0.5, 12, 0.9F}, {448, 252, 0.35, 20, 0.9F}, {252, 448, 0.35, 30, 0.9F},
        {448, 336, 0.4, 20, 0.9F}, {448, 252, 0.8, 6, 0.6F},  // large print, wide spacing
    };
    DetectorClassifier classifier(std::make_shared<FaceDetector>());
    for (const Case& c : cases) {
        const Frame frame(testing::textPage(c.width, c.height, c.fontScale, c.lines));
        const auto labels = classifier.classify(frame);
        ASSERT_FALSE(labels.empty()) << c.width << "x" << c.height << " @" << c.fontScale;
        EXPECT_EQ(labels.front().label, "document");
        EXPECT_GE(labels.front().confidence, c.least) << c.fontScale;
        EXPECT_LE(labels.front().confidence, 1.0F);
    }
}

TEST(DocumentDetector, ConfidenceFollowsHowMuchIsText) {
    const TextMeasure full = measureText(Frame(testing::textPage(448, 252, 0.5, 11)).grey());
    const TextMeasure few = measureText(Frame(testing::textPage(448, 252, 0.5, 4)).grey());
    const TextMeasure one = measureText(Frame(testing::textPage(448, 252, 0.5, 1)).grey());
    EXPECT_GT(full.coverage, few.coverage);
    EXPECT_GT(few.coverage, one.coverage);
    EXPECT_EQ(full.lines, 11);
    EXPECT_EQ(few.lines, 4);
    EXPECT_EQ(one.lines, 1);
    EXPECT_GT(documentConfidence(full), documentConfidence(few));
    // One line of text (a caption, a sign) is not a document.
    EXPECT_EQ(documentConfidence(one), 0);
    EXPECT_EQ(documentConfidence(TextMeasure{2, 0.5}), 0);
    EXPECT_EQ(documentConfidence(TextMeasure{3, 0.1}), 0.5F);
    EXPECT_EQ(documentConfidence(TextMeasure{40, 0.9}), 1.0F);
}

TEST(DocumentDetector, NaturalPicturesAreNot) {
    DetectorClassifier classifier(std::make_shared<FaceDetector>());
    for (unsigned seed : {1U, 2U, 3U, 4U}) {
        const Frame frame(testing::naturalScene(448, 252, seed));
        EXPECT_LT(documentConfidence(measureText(frame.grey())), 0.2F) << seed;
        for (const Classification& c : classifier.classify(frame)) {
            EXPECT_NE(c.label, "document") << seed;
        }
    }
    // A flat picture and a regular pattern of bars have no lines of text either.
    cv::Mat bars(252, 448, CV_8UC3, cv::Scalar::all(0));
    for (int y = 0; y < 252; y += 12) bars(cv::Rect(0, y, 448, 5)).setTo(cv::Scalar::all(255));
    EXPECT_TRUE(classifier.classify(Frame(bars)).empty());
    EXPECT_TRUE(
        classifier.classify(Frame(cv::Mat(252, 448, CV_8UC3, cv::Scalar::all(90)))).empty());
}

TEST(DocumentDetector, CaptionOverAPictureIsNotADocument) {
    cv::Mat scene = testing::naturalScene(448, 252, 5);
    cv::putText(scene, "a caption over the picture", cv::Point(60, 230), cv::FONT_HERSHEY_SIMPLEX,
                0.6, cv::Scalar::all(255), 2);
    DetectorClassifier classifier(nullptr);
    for (const Classification& c : classifier.classify(Frame(scene)))
        EXPECT_NE(c.label, "document");
}

class DnnClassifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("lumo-classifier-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        testing::writeBytes(path("labels.txt"), "red\ngreen\r\nblue\n");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Mean of each colour channel, optionally through a softmax: a real (if tiny) classifier of
    // the picture's dominant colour.
    std::string writeModel(const std::string& name, bool softmax) {
        std::vector<testing::OnnxNode> nodes = {{"GlobalAveragePool", "x", "pooled", {}},
                                                {"Flatten", "pooled", "flat", {{"axis", 1}}}};
        if (softmax) nodes.push_back({"Softmax", "flat", "y", {{"axis", 1}}});
        testing::writeBytes(path(name), testing::onnxModel(nodes, {1, 3, 16, 16}, {1, 3}));
        return path(name);
    }

    fs::path dir_;
};

std::vector<double> softmax(std::vector<double> v) {
    double total = 0;
    for (double& x : v) total += (x = std::exp(x));
    for (double& x : v) x /= total;
    return v;
}

TEST_F(DnnClassifierTest, LeadingLabelIsTheDominantColour) {
    struct Case {
        cv::Scalar rgb;
        const char* leading;
    };
    const Case cases[] = {
        {{200, 100, 50}, "red"}, {{20, 220, 90}, "green"}, {{10, 60, 250}, "blue"}};
    for (bool withSoftmax : {true, false}) {
        DnnClassifier classifier(writeModel(withSoftmax ? "soft.onnx" : "raw.onnx", withSoftmax),
                                 path("labels.txt"), cv::Size(16, 16));
        EXPECT_EQ(classifier.labels(), (std::vector<std::string>{"red", "green", "blue"}));
        for (const Case& c : cases) {
            const auto result = classifier.classify(Frame(cv::Mat(40, 60, CV_8UC3, c.rgb)));
            ASSERT_EQ(result.size(), 3U);
            EXPECT_EQ(result.front().label, c.leading);
            const auto expected = softmax({c.rgb[0] / 255, c.rgb[1] / 255, c.rgb[2] / 255});
            const double top = *std::max_element(expected.begin(), expected.end());
            EXPECT_NEAR(result.front().confidence, top, 1e-4);
            EXPECT_GE(result[0].confidence, result[1].confidence);
            EXPECT_GE(result[1].confidence, result[2].confidence);
        }
    }
}

TEST_F(DnnClassifierTest, ModelsFromTheCallersSettings) {
    const std::string model = writeModel("soft.onnx", true);
    ClassifierSettings settings;
    settings.model = model;
    settings.labels = path("labels.txt");
    settings.inputWidth = 16;
    settings.inputHeight = 16;
    Models models = Models::make(settings);
    const auto result =
        models.classifier->classify(Frame(cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 255))));
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.front().label, "blue");

    // Default settings are the built-in detectors, whatever the environment says: the library
    // never reads it (the command line does).
    ::setenv("LUMO_CLASSIFIER_MODEL", model.c_str(), 1);
    ::setenv("LUMO_CLASSIFIER_LABELS", path("labels.txt").c_str(), 1);
    Models builtIn = Models::make(ClassifierSettings{});
    ::unsetenv("LUMO_CLASSIFIER_MODEL");
    ::unsetenv("LUMO_CLASSIFIER_LABELS");
    const auto page = builtIn.classifier->classify(Frame(testing::textPage(448, 252, 0.5, 12)));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front().label, "document");
}

// The model and labels are read as plain files of bounded size: a FIFO is refused at once
// instead of waiting for a writer for ever, a device instead of being read without end.
TEST_F(DnnClassifierTest, FifosAndDevicesAreRefusedAtOnce) {
    const std::string model = writeModel("soft.onnx", true);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    try {
        DnnClassifier(model, path("fifo"));
        FAIL() << "a FIFO was taken for labels";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(),
                  "无法读取分类标签文件 " + path("fifo") + "：Invalid argument");
    }
    EXPECT_THROW(DnnClassifier(model, "/dev/zero"), Failure);
    try {
        DnnClassifier(path("fifo"), path("labels.txt"));
        FAIL() << "a FIFO was taken for a model";
    } catch (const LibraryError& error) {
        EXPECT_EQ(failureText(error), "无法读取分类模型 " + path("fifo") + "：Invalid argument");
    }
    EXPECT_THROW(DnnClassifier("/dev/zero", path("labels.txt")), LibraryError);
    // A model that does not read says so in one sentence with OpenCV's own words.
    testing::writeBytes(path("broken.onnx"), "this is not a model");
    try {
        DnnClassifier(path("broken.onnx"), path("labels.txt"));
        FAIL();
    } catch (const LibraryError& error) {
        const std::string text = failureText(error).value_or("");
        EXPECT_EQ(text.rfind("无法读取分类模型 " + path("broken.onnx") + "：", 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

TEST_F(DnnClassifierTest, Refusals) {
    const std::string model = writeModel("soft.onnx", true);
    testing::writeBytes(path("two.txt"), "red\ngreen\n");
    DnnClassifier mismatched(model, path("two.txt"), cv::Size(16, 16));
    try {
        mismatched.classify(Frame(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9))));
        FAIL() << "two labels for three outputs were accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorDescription(), "分类模型的输出数目与标签数目不符。");
    }
    testing::writeBytes(path("empty.txt"), "\n\n");
    EXPECT_THROW(DnnClassifier(model, path("empty.txt")), Failure);
    EXPECT_THROW(DnnClassifier(model, path("missing.txt")), Failure);
    testing::writeBytes(path("broken.onnx"), "this is not a model");
    EXPECT_THROW(DnnClassifier(path("broken.onnx"), path("labels.txt")), LibraryError);
    EXPECT_THROW(DnnClassifier(model, path("labels.txt"), cv::Size(0, 0)), Failure);
}

}  // namespace
}  // namespace lumo::analysis

namespace lumo::analysis {
namespace {

TEST(PeopleDetector, FacesAreListedAsPeople) {
    // A dull, lightly noisy room with a lamp (a bright disc), with and without a face in it.
    const auto room = [] {
        cv::Mat picture(252, 448, CV_8UC3, cv::Scalar(60, 70, 80));
        cv::Mat noise(252, 448, CV_8UC3);
        cv::RNG(4).fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(8));
        picture += noise;
        cv::circle(picture, cv::Point(60, 60), 25, cv::Scalar(250, 240, 180), cv::FILLED);
        return picture;
    };
    DetectorClassifier classifier(std::make_shared<FaceDetector>());
    float previous = 0;
    for (double scale : {1.0, 1.3, 1.6}) {
        cv::Mat picture = room();
        testing::drawFace(picture, cv::Point(200, 126), scale);
        const auto labels = classifier.classify(Frame(picture));
        ASSERT_EQ(labels.size(), 1U) << scale;
        EXPECT_EQ(labels[0].label, "people");
        // The larger the face, the surer.
        EXPECT_GT(labels[0].confidence, previous) << scale;
        EXPECT_LE(labels[0].confidence, 1.0F);
        previous = labels[0].confidence;
    }
    EXPECT_TRUE(classifier.classify(Frame(room())).empty());
    // Natural-looking scenes have no faces either.
    for (unsigned seed : {1U, 2U, 3U, 4U}) {
        EXPECT_TRUE(classifier.classify(Frame(testing::naturalScene(448, 252, seed))).empty())
            << seed;
    }
}

}  // namespace
}  // namespace lumo::analysis
