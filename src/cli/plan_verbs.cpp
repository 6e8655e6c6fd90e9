// `lumo plan` and `lumo replace`: the automatic cut and the replacement of one shot, from a reel
// file or (for `plan`) straight from media files. Plans are printed as JSON on standard output.

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/job.h"
#include "cli/music.h"
#include "records/json.h"
#include "reel/beat.h"
#include "reel/quality.h"
#include "reel/reel.h"
#include "reel/reel_file.h"

namespace lumo::cli {
namespace {

const char* const kPlanUsage =
    "usage: lumo plan --reel FILE [--length SECONDS] [--ratio 16:9|9:16] [--rhythm RHYTHM]\n"
    "       lumo plan MEDIA... [--length SECONDS] [--ratio 16:9|9:16] [--rhythm RHYTHM]\n"
    "\n"
    "Cuts a plan of exactly SECONDS seconds and prints it as JSON on standard output.\n"
    "\n"
    "  --reel FILE        a reel file (as written by 'lumo index'); no media is opened\n"
    "  MEDIA...           media files to index first (progress is printed on standard error)\n"
    "  --length SECONDS   target length in whole seconds (default 15)\n"
    "  --ratio RATIO      16:9 or 9:16 (default 16:9)\n"
    "  --rhythm RHYTHM    0 or 舒缓, 1 or 自然, 2 or 紧凑 (default 1)\n"
    "  --music FILE       cut on the beat of this music; the plan then carries the music's\n"
    "                     start and the mix under its key \"music\"\n"
    "  --mix MIX          原声, 平衡 or 音乐: the clips' sound at 100, 35 or 0 % under the\n"
    "                     music (default 平衡)\n"
    "  --skip-poor        leave out dark, blown-out, blurred and shaken footage while there\n"
    "                     is enough good footage; when there is not, the least poor is used\n"
    "                     and standard error says so (a reel file needs the quality measures\n"
    "                     that 'lumo index' writes)\n";

const char* const kReplaceUsage =
    "usage: lumo replace --reel FILE --plan FILE --shot INDEX\n"
    "\n"
    "Replaces shot INDEX (counted from 0) of the plan by other footage of the same length and\n"
    "prints the new plan as JSON on standard output. The shot keeps its caption.\n"
    "\n"
    "  --reel FILE    the reel file the plan was cut from\n"
    "  --plan FILE    the plan, as printed by 'lumo plan'\n"
    "  --shot INDEX   the shot to replace\n";

void printPlan(const Plan& plan) {
    std::cout << toJson(plan).dump(2) << "\n";
}

int runPlan(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--reel", "--length", "--ratio", "--rhythm", "--music", "--mix"},
              {"--skip-poor"});
    if (args.help()) {
        std::cout << kPlanUsage;
        return 0;
    }
    const std::optional<MusicChoice> music = musicOption(args);
    const auto reelPath = args.get("--reel");
    const auto& media = args.positional();
    if (reelPath && !media.empty()) throw UsageError("give either --reel or media files, not both");
    if (!reelPath && media.empty())
        throw UsageError("--reel or at least one media file is required");
    const int64_t seconds = Args::toInt(args.get("--length").value_or("15"), "--length");
    const std::string ratio = parseRatio(args.get("--ratio").value_or("16:9"));
    const int64_t rhythm = parseRhythm(args.get("--rhythm").value_or("1"));
    const bool skipPoor = args.has("--skip-poor");
    mediaInputs(media);

    // The make pipeline's plan step: the files indexed (progress on standard error) unless a
    // reel file is given, the cut on the music's beat with the music's start when asked.
    make::Request request;
    request.files = media;
    if (reelPath) request.reel = std::make_shared<const Reel>(readReelFile(*reelPath).reel);
    request.seconds = seconds;
    request.ratio = ratio;
    request.rhythm = rhythm;
    if (!reelPath) request.classifier = classifierFromEnvironment();
    if (music) {
        request.music = music->path;
        request.mix = music->mix.value_or(kDefaultMix);
    }
    request.skipPoor = skipPoor;
    if (skipPoor && request.reel) check(measuredQuality(*request.reel), kNoQualityMeasures);
    const make::Planned planned = make::makePlan(
        request, [](const std::string& text) { std::cerr << text << std::endl; });
    if (planned.unsteadyBeat) std::cerr << music::kUnsteadyBeat << std::endl;
    if (planned.poorUsed) std::cerr << kPoorFootageUsed << std::endl;
    printPlan(planned.plan);
    return 0;
}

int runReplace(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--reel", "--plan", "--shot"});
    if (args.help()) {
        std::cout << kReplaceUsage;
        return 0;
    }
    if (!args.positional().empty()) {
        throw UsageError("unexpected argument " + args.positional().front());
    }
    const std::string reelPath = args.require("--reel");
    const std::string planPath = args.require("--plan");
    const std::string shotText = args.require("--shot");
    const int64_t shot = Args::toInt(shotText, "--shot");

    const Reel reel = readReelFile(reelPath).reel;
    const Plan plan = planFromJson(parseJson(readTextFile(planPath), planPath), "plan");
    check(shot >= 0, shotOutsidePlan(shotText, plan.shots.size()));
    printPlan(replaceShot(reel, plan, static_cast<size_t>(shot)));
    return 0;
}

const Registration planVerb{
    Verb{"plan", "cut a plan of a given length from a reel or media files", kPlanUsage, runPlan}};
const Registration replaceVerb{
    Verb{"replace", "replace one shot of a plan by other footage of the same length", kReplaceUsage,
         runReplace}};

}  // namespace
}  // namespace lumo::cli
