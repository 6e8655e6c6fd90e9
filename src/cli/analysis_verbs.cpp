// `lumo index` and `lumo analyze`: indexing media files into a reel file, and the observations of
// one source. Both take the classifier options; without them the environment decides
// (LUMO_CLASSIFIER_MODEL, LUMO_CLASSIFIER_LABELS, LUMO_CLASSIFIER_SIZE), and without those the
// built-in detectors are used.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "cli/cli.h"
#include "cli/job.h"
#include "records/json.h"
#include "reel/reel.h"
#include "reel/reel_file.h"

namespace lumo::cli {
namespace {

const char* const kClassifierOptions =
    "  --classifier MODEL  a classification model that OpenCV's dnn module reads (ONNX …); its\n"
    "                      input is RGB in [0, 1] at 224 x 224 (LUMO_CLASSIFIER_SIZE=WxH for\n"
    "                      another size)\n"
    "  --labels FILE       the model's labels, one a line in output order (with --classifier)\n";

const std::string kIndexUsage =
    std::string(
        "usage: lumo index MEDIA... [-o REEL.json] [--classifier MODEL --labels FILE]\n"
        "\n"
        "Opens and analyses the media files in the order given and writes the reel file (standard\n"
        "output without -o). Progress is printed on standard error.\n"
        "\n"
        "  -o FILE             write the reel file to FILE, which must not exist yet\n") +
    kClassifierOptions;

const std::string kAnalyzeUsage =
    std::string(
        "usage: lumo analyze MEDIA [--classifier MODEL --labels FILE]\n"
        "\n"
        "Prints the observations of one media file as a JSON array.\n"
        "\n") +
    kClassifierOptions;

// The classifier named by the options, else the environment's.
analysis::ClassifierSettings classifierSettings(const Args& args) {
    analysis::ClassifierSettings settings = classifierFromEnvironment();
    const auto model = args.get("--classifier");
    const auto labels = args.get("--labels");
    if (model.has_value() != labels.has_value()) {
        throw UsageError("--classifier and --labels go together");
    }
    if (model) {
        settings.model = *model;
        settings.labels = *labels;
    }
    return settings;
}

int runIndex(const std::vector<std::string>& arguments) {
    Args args(arguments, {"-o", "--classifier", "--labels"});
    if (args.help()) {
        std::cout << kIndexUsage;
        return 0;
    }
    const auto& files = args.positional();
    if (files.empty()) throw UsageError("at least one media file is required");
    mediaInputs(files);
    const analysis::ClassifierSettings settings = classifierSettings(args);
    if (const auto out = args.get("-o")) checkOutput(*out);
    InterruptGuard guard;
    Reel reel;
    reel.index(
        files, [](const std::string& text) { std::cerr << text << std::endl; }, settings,
        interruptToken());
    const std::string text = reelFileJson(reel, files).dump(2) + "\n";
    if (const auto out = args.get("-o")) {
        writeFile(*out, text);
    } else {
        std::cout << text;
    }
    return 0;
}

int runAnalyze(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--classifier", "--labels"});
    if (args.help()) {
        std::cout << kAnalyzeUsage;
        return 0;
    }
    if (args.positional().size() != 1) throw UsageError("exactly one media file is required");
    const Source source(args.positional().front());
    Json observations = Json::array();
    for (const Observation& observation : analyze(source, classifierSettings(args))) {
        observations.push_back(toJson(observation));
    }
    std::cout << observations.dump(2) << "\n";
    return 0;
}

const Registration indexVerb{
    Verb{"index", "analyse media files into a reel file", kIndexUsage, runIndex}};
const Registration analyzeVerb{
    Verb{"analyze", "print the observations of one media file", kAnalyzeUsage, runAnalyze}};

}  // namespace
}  // namespace lumo::cli
