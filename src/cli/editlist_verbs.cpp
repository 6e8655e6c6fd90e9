// `lumo edit-list` — writes a plan's edit as an edit list for a full editor (OpenTimelineIO, MLT
// XML or CMX 3600 EDL), referencing the media files where they lie.

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/job.h"
#include "editlist/editlist.h"
#include "records/errors.h"
#include "records/json.h"
#include "render/render.h"
#include "source/sources.h"

namespace lumo::cli {
namespace {

// The format asked for, or the one the output's extension names.
EditListFormat formatOf(const Args& args, const std::string& output) {
    if (auto name = args.get("--format")) {
        if (auto format = editListFormat(*name)) return *format;
        throw UsageError("--format takes otio, mlt, edl or kdenlive, not \"" + *name + "\"");
    }
    std::string extension = std::filesystem::path(output).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (auto format = editListFormat(extension)) return *format;
    throw UsageError("--format is required (otio, mlt, edl or kdenlive)");
}

int runEditList(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--plan", "--format", "-o", "--output", "--name", "--music"});
    if (args.help()) {
        std::cout << verbs().at("edit-list").usage;
        return 0;
    }
    const std::string planPath = args.require("--plan");
    const std::string output = args.has("-o") ? args.require("-o") : args.require("--output");
    const EditListFormat format = formatOf(args, output);
    if (args.positional().empty()) throw UsageError("give the plan's media files");
    const std::string name =
        args.get("--name").value_or(std::filesystem::path(output).stem().string());

    const Plan plan = planFromJson(parseJson(readTextFile(planPath), planPath), "plan");
    const std::vector<std::string>& files = mediaInputs(args.positional());
    // What can be refused before any media is opened, with the messages of the write itself.
    checkBeforeMedia(plan, files, output);
    // The music the plan was cut to: its start and mix are the plan's.
    const std::string music = args.get("--music").value_or("");
    if (!music.empty() && !plan.music) {
        throw UsageError("--music goes with a plan cut to music (one with a \"music\" key)");
    }
    InterruptGuard guard;
    const Sources sources = Sources::open(files);
    writeEditList(plan, sources, format, output, name, interruptToken(), music);
    std::cout << output << "\n";
    return 0;
}

const Registration editListVerb{Verb{
    "edit-list", "write a plan's edit for a full editor (OTIO, MLT, Kdenlive or EDL)",
    "usage: lumo edit-list --plan PLAN.json [--format otio|mlt|edl|kdenlive] -o OUT [--name NAME]\n"
    "                      [--music FILE] FILE...\n"
    "\n"
    "Writes the edit of PLAN.json (its shots' asset keys are positions in FILE..., from \"0\")\n"
    "as an edit list that other editors import, referencing FILE... where they lie (nothing is\n"
    "copied or re-encoded):\n"
    "  otio      OpenTimelineIO JSON: a video and an audio track, one clip per shot with its\n"
    "            range in whole frames of the source's own rate; framing, gain and caption in\n"
    "            the clips' \"lumo\" metadata, captions also as markers\n"
    "  mlt       MLT XML as Shotcut writes it: a 30 fps profile of the movie's canvas, a black\n"
    "            background track, the shots on V1 with Shotcut's crop, text and gain filters\n"
    "  kdenlive  a Kdenlive project: every file in the bin, the shots on V1 with their crop,\n"
    "            their sound on A1 with its volume, the captions as titles on V2\n"
    "  edl       CMX 3600: 30 fps non-drop timecodes, one event per shot, reel names mapped to\n"
    "            the files in \"* FROM CLIP NAME:\" comments\n"
    "Source timecodes and ranges count from each file's start timecode, where it has one.\n"
    "With --music (the file a plan with a \"music\" key was cut to) the music is laid on its own\n"
    "audio track (EDL: channels 3 and 4) from the plan's start, the clips' gain under it at the\n"
    "plan's mix. Without --format, OUT's extension (.otio, .mlt, .kdenlive, .edl) names it. NAME\n"
    "(default: OUT's name without its extension) names the timeline. OUT must not exist yet.\n",
    runEditList}};

}  // namespace
}  // namespace lumo::cli
