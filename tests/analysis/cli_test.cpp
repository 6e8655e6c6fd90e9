#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "onnx_writer.h"
#include "records/json.h"

namespace lumo {
namespace {

using testing::Sound;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the lumo command with `arguments` (quoted by the caller), with the environment variables
// `environment` ("NAME='value' …", quoted by the caller) added.
Outcome lumo(const testing::TempFolder& folder, const std::string& arguments,
             const std::string& environment = "") {
    const std::string out = folder.file("stdout.txt");
    const std::string err = folder.file("stderr.txt");
    const std::string command = (environment.empty() ? "" : "env " + environment + " ") +
                                std::string("'") + LUMO_CLI + "' " + arguments + " >'" + out +
                                "' 2>'" + err + "'";
    Outcome run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream o, e;
    o << std::ifstream(out).rdbuf();
    e << std::ifstream(err).rdbuf();
    run.out = o.str();
    run.err = e.str();
    return run;
}

TEST(Cli, IndexWritesTheReelFile) {
    testing::TempFolder folder;
    const std::string a = testing::photo(folder, "a.png");
    const std::string b = testing::clip(folder, "b.mp4", 2, Sound::Silent);
    const Outcome run =
        lumo(folder, "index '" + a + "' '" + b + "' -o '" + folder.file("reel.json") + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "分析素材  1 / 2\n分析素材  2 / 2\n");
    const Json reel = parseJson(readTextFile(folder.file("reel.json")), "reel");
    EXPECT_EQ(reel["files"], Json::array({a, b}));
    ASSERT_EQ(reel["sources"].size(), 2U);
    EXPECT_EQ(reel["sources"][0]["info"]["still"], true);
    EXPECT_EQ(reel["sources"][0]["points"].size(), 1U);
    EXPECT_EQ(reel["sources"][1]["info"]["audio"], true);
    EXPECT_EQ(reel["sources"][1]["points"].size(), 2U);
    EXPECT_EQ(reel["sources"][1]["points"][1]["signature"].size(), 48U);

    // Without -o the reel file goes to standard output.
    const Outcome toStdout = lumo(folder, "index '" + a + "'");
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(parseJson(toStdout.out, "stdout")["sources"].size(), 1U);
}

TEST(Cli, IndexFailuresAndUsage) {
    testing::TempFolder folder;
    const Outcome missing = lumo(folder, "index '" + folder.file("none.mov") + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "无法读取视频轨\n");
    EXPECT_EQ(lumo(folder, "index").status, 2);
    const std::string a = testing::photo(folder, "a.png");
    EXPECT_EQ(lumo(folder, "index '" + a + "' --classifier model.onnx").status, 2);
}

TEST(Cli, AnalyzePrintsObservations) {
    testing::TempFolder folder;
    const std::string clip = testing::clip(folder, "c.mp4", 3, Sound::None);
    const Outcome run = lumo(folder, "analyze '" + clip + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const Json observations = parseJson(run.out, "stdout");
    ASSERT_TRUE(observations.is_array());
    ASSERT_EQ(observations.size(), 3U);
    for (const Json& o : observations) {
        for (const char* key : {"at", "label", "confidence", "focusX", "focusY", "luma", "detail",
                                "signature", "rms"}) {
            EXPECT_TRUE(o.contains(key)) << key;
        }
    }
    EXPECT_NEAR(observations[1]["at"].get<double>(), 1.5, 0.2);
}

TEST(Cli, UserSuppliedClassifier) {
    // A model of the dominant colour (channel means through a softmax), written by hand.
    testing::TempFolder folder;
    const std::string model = folder.file("colour.onnx");
    testing::writeBytes(model, testing::onnxModel({{"GlobalAveragePool", "x", "pooled", {}},
                                                   {"Flatten", "pooled", "flat", {{"axis", 1}}},
                                                   {"Softmax", "flat", "y", {{"axis", 1}}}},
                                                  {1, 3, 224, 224}, {1, 3}));
    testing::writeBytes(folder.file("labels.txt"), "red\ngreen\nblue\n");
    const std::string blue = testing::photo(folder, "blue.png", "color=c=0x1020F0:s=64x48");
    const std::string options =
        " --classifier '" + model + "' --labels '" + folder.file("labels.txt") + "'";

    const Outcome analyzed = lumo(folder, "analyze '" + blue + "'" + options);
    ASSERT_EQ(analyzed.status, 0) << analyzed.err;
    const Json observations = parseJson(analyzed.out, "stdout");
    ASSERT_EQ(observations.size(), 1U);
    EXPECT_EQ(observations[0]["label"], "blue");
    EXPECT_GT(observations[0]["confidence"].get<double>(), 0.4);

    const Outcome indexed = lumo(folder, "index '" + blue + "'" + options);
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    EXPECT_EQ(parseJson(indexed.out, "stdout")["sources"][0]["points"][0]["label"], "blue");

    // The environment names the model when the options do not: for analyze, index and the
    // indexing inside plan.
    const std::string environment = "LUMO_CLASSIFIER_MODEL='" + model +
                                    "' LUMO_CLASSIFIER_LABELS='" + folder.file("labels.txt") +
                                    "' LUMO_CLASSIFIER_SIZE=32x32";
    const Outcome fromEnvironment = lumo(folder, "analyze '" + blue + "'", environment);
    ASSERT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_EQ(parseJson(fromEnvironment.out, "stdout")[0]["label"], "blue");
    const Outcome indexedFromEnvironment = lumo(folder, "index '" + blue + "'", environment);
    ASSERT_EQ(indexedFromEnvironment.status, 0) << indexedFromEnvironment.err;
    EXPECT_EQ(parseJson(indexedFromEnvironment.out, "stdout")["sources"][0]["points"][0]["label"],
              "blue");
    // A malformed size in the environment is refused when the classifier is made.
    const Outcome badSize =
        lumo(folder, "analyze '" + blue + "'",
             "LUMO_CLASSIFIER_MODEL='" + model + "' LUMO_CLASSIFIER_LABELS='" +
                 folder.file("labels.txt") + "' LUMO_CLASSIFIER_SIZE=big");
    EXPECT_EQ(badSize.status, 1);

    // Without the options the built-in detectors see nothing in a flat picture.
    const Outcome builtIn = lumo(folder, "analyze '" + blue + "'");
    ASSERT_EQ(builtIn.status, 0) << builtIn.err;
    EXPECT_EQ(parseJson(builtIn.out, "stdout")[0]["label"], "");

    // A model OpenCV cannot read fails with OpenCV's own description.
    testing::writeBytes(folder.file("broken.onnx"), "not a model");
    const Outcome broken =
        lumo(folder, "analyze '" + blue + "' --classifier '" + folder.file("broken.onnx") +
                         "' --labels '" + folder.file("labels.txt") + "'");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err, "");
}

TEST(Cli, PlanFromIndexedMedia) {
    testing::TempFolder folder;
    const std::string a = testing::clip(folder, "a.mp4", 12, Sound::Silent);
    const std::string b = testing::clip(folder, "b.mp4", 12, Sound::None, "64x36", 10);
    const Outcome index =
        lumo(folder, "index '" + a + "' '" + b + "' -o '" + folder.file("reel.json") + "'");
    ASSERT_EQ(index.status, 0) << index.err;
    const Outcome plan = lumo(folder, "plan --reel '" + folder.file("reel.json") + "' --length 15");
    ASSERT_EQ(plan.status, 0) << plan.err;
    const Plan cut = planFromJson(parseJson(plan.out, "stdout"));
    EXPECT_EQ(totalFrames(cut), 450);
    EXPECT_EQ(cut.ratio, "16:9");
    // The same media straight through `plan` give the same cut.
    const Outcome direct = lumo(folder, "plan '" + a + "' '" + b + "' --length 15");
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(planFromJson(parseJson(direct.out, "stdout")), cut);
}

}  // namespace
}  // namespace lumo
