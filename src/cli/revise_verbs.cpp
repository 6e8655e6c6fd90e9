// `lumo revise` — asks the cloud assistant to change one shot of a plan, checks the answer
// strictly, and renders the revised movie. Ctrl-C stops the work at its next check (before a
// picture is sampled, during the request, or during the render) and leaves nothing behind.

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/job.h"
#include "records/errors.h"
#include "records/json.h"
#include "reel/quality.h"
#include "reel/reel.h"
#include "render/render.h"

namespace lumo::cli {
namespace {

const char* const kUsage =
    "usage: lumo revise --plan PLAN.json --shot INDEX --brief TEXT [--allow-audio] [--skip-poor]\n"
    "                   [--save-plan NEW.json] FILE... -o OUT.mp4\n"
    "\n"
    "Asks the Zephra assistant to change only shot INDEX (counted from 0) of PLAN.json as TEXT\n"
    "says, checks the answer strictly (same shots, lengths and ratio; only that shot changed;\n"
    "everything within the media) and renders the revised movie to OUT.mp4. FILE... are the\n"
    "plan's media files, in the order its asset keys count them (\"0\", \"1\", ...).\n"
    "Needs a signed-in session ('lumo account login').\n"
    "\n"
    "  --plan PLAN.json      the plan to revise\n"
    "  --shot INDEX          the one shot that may change\n"
    "  --brief TEXT          what to change, in your words (at most 600 characters)\n"
    "  --allow-audio         also send short sound clips of the sources (off by default)\n"
    "  --save-plan NEW.json  also write the revised plan there (must not exist yet)\n"
    "  --skip-poor           move the revised shot off dark, blown-out, blurred or shaken\n"
    "                        footage to the nearest good footage of its source; standard\n"
    "                        error says so when there is none\n"
    "  -o, --output OUT.mp4  the movie to write; must not exist yet\n"
    "\n"
    "Sent to the service: the brief, the plan, the facts of every source and a few small\n"
    "pictures of each (and sound clips only with --allow-audio). The files stay here.\n";

int runRevise(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--plan", "--shot", "--brief", "--save-plan", "-o", "--output"},
              {"--allow-audio", "--skip-poor"});
    if (args.help()) {
        std::cout << kUsage;
        return 0;
    }
    const std::string planPath = args.require("--plan");
    const std::string shotText = args.require("--shot");
    const int64_t shot = Args::toInt(shotText, "--shot");
    const std::string brief = parseBrief(args.require("--brief"));
    const bool audio = args.has("--allow-audio");
    const std::string output = args.has("-o") ? args.require("-o") : args.require("--output");
    const std::optional<std::string> savePlan = args.get("--save-plan");
    const std::vector<std::string>& files = args.positional();
    if (files.empty()) throw UsageError("give the plan's media files");
    const Plan current = planFromJson(parseJson(readTextFile(planPath), planPath), "plan");
    check(shot >= 0 && shot < static_cast<int64_t>(current.shots.size()),
          shotOutsidePlan(shotText, current.shots.size()));
    mediaInputs(files);
    checkOutput(output);
    if (savePlan) checkOutput(*savePlan);

    InterruptGuard guard;
    Status status;
    make::Request make = makeRequest(files, output, status);
    make.current = current;
    make.selected = shot;
    make.brief = brief;
    make.audio = audio;
    make.skipPoor = args.has("--skip-poor");
    const make::Result made = runMake(make, status);
    if (made.poorUsed) std::cerr << kPoorFootageUsed << std::endl;
    const Plan& revised = made.plan;
    if (savePlan) writeFile(*savePlan, toJson(revised).dump(2) + "\n");
    std::cout << output << "\n";
    return 0;
}

const Registration reviseVerb{
    Verb{"revise", "let the Zephra assistant change one shot of a plan, then render it", kUsage,
         runRevise}};

}  // namespace
}  // namespace lumo::cli
