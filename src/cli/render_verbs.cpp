// `lumo render` — renders a plan file; `lumo cut` — indexes files, cuts them automatically and
// renders the movie. Both turn Ctrl-C into a clean stop: the render removes its working file.

#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/job.h"
#include "cli/music.h"
#include "records/errors.h"
#include "records/json.h"
#include "records/sentences.h"
#include "reel/quality.h"
#include "reel/reel.h"
#include "render/render.h"
#include "render/text.h"
#include "source/sources.h"

namespace lumo::cli {
namespace {

int runRender(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--plan", "-o", "--output", "--music", "--mix"}, {"--photo-motion"});
    if (args.help()) {
        std::cout << verbs().at("render").usage;
        return 0;
    }
    const std::string planPath = args.require("--plan");
    const std::string output = args.has("-o") ? args.require("-o") : args.require("--output");
    if (args.positional().empty()) throw UsageError("give the plan's media files");

    Plan plan = planFromJson(parseJson(readTextFile(planPath), planPath), "plan");
    checkBeforeMedia(plan, mediaInputs(args.positional()), output);
    const std::optional<MusicChoice> music = musicOption(args);
    InterruptGuard guard;
    RenderSettings settings;
    settings.diagnostics = standardError;
    if (music) settings.music = bedOf(*music, plan);
    const Sources sources = Sources::open(args.positional());
    if (args.has("--photo-motion")) {
        std::map<std::string, Info> infos;
        for (const auto& [key, source] : sources) infos[key] = source.info();
        make::movePhotos(plan, infos);
    }
    render(plan, sources, output, [](int64_t, int64_t) { checkInterrupted(); }, settings);
    std::cout << output << "\n";
    return 0;
}

// What `lumo cut` was asked for.
struct CutRequest {
    std::vector<std::string> files;
    std::string output;
    int64_t seconds = 15;
    std::string ratio = "16:9";
    int64_t rhythm = 1;
    std::vector<std::pair<int64_t, std::string>> captions;  // shot index (from 0), text
    std::optional<std::string> brief;  // present: the cloud assistant plans the cut
    bool audio = false;                // the assistant may hear short sound clips
    std::optional<std::string> savePlan;  // also write the rendered plan there
    std::optional<MusicChoice> music;     // present: cut on its beat, mixed under it
    bool skipPoor = false;                // leave poor footage out while good suffices
    bool photoMotion = false;             // photos zoom slowly toward their focus
};

CutRequest parseCut(const std::vector<std::string>& arguments, bool& help) {
    Args args(arguments,
              {"-o", "--output", "--length", "--ratio", "--rhythm", "--caption", "--brief",
               "--save-plan", "--music", "--mix"},
              {"--allow-audio", "--skip-poor", "--photo-motion"});
    help = args.help();
    CutRequest request;
    if (help) return request;
    request.output = args.has("-o") ? args.require("-o") : args.require("--output");
    request.files = args.positional();
    if (request.files.empty()) throw UsageError("give at least one media file");
    if (auto length = args.get("--length")) request.seconds = Args::toInt(*length, "--length");
    if (auto ratio = args.get("--ratio")) request.ratio = *ratio;
    if (auto rhythm = args.get("--rhythm")) request.rhythm = parseRhythm(*rhythm);
    if (auto brief = args.get("--brief")) request.brief = parseBrief(*brief);
    request.audio = args.has("--allow-audio");
    request.skipPoor = args.has("--skip-poor");
    request.photoMotion = args.has("--photo-motion");
    if (request.audio && !request.brief) throw UsageError("--allow-audio goes with --brief");
    for (const std::string& caption : args.all("--caption")) {
        const size_t equals = caption.find('=');
        if (equals == std::string::npos) throw UsageError("--caption takes INDEX=TEXT");
        const int64_t index = Args::toInt(caption.substr(0, equals), "--caption");
        if (index < 0) throw UsageError("--caption INDEX counts shots from 0");
        std::string text = caption.substr(equals + 1);
        checkCaption(text);
        request.captions.emplace_back(index, std::move(text));
    }
    // Everything that can be known before the media is opened, with the messages the cut and the
    // render would give at the end.
    mediaInputs(request.files);
    check(request.seconds >= 15 && request.seconds <= 45, sentences::kBadLengthOrRatio);
    checkLengthAndRatio(request.seconds * kFramesPerSecond, request.ratio);
    checkOutput(request.output);
    request.savePlan = args.get("--save-plan");
    if (request.savePlan) checkOutput(*request.savePlan);
    request.music = musicOption(args);
    return request;
}

// The requested captions, given to the planned cut before it is rendered.
void addCaptions(Plan& plan, const CutRequest& request) {
    for (const auto& [index, text] : request.captions) {
        if (index >= static_cast<int64_t>(plan.shots.size())) {
            throw UsageError("--caption " + std::to_string(index) + ": the cut has only " +
                             std::to_string(plan.shots.size()) + " shots");
        }
        plan.shots[static_cast<size_t>(index)].caption = text;
    }
}

int runCut(const std::vector<std::string>& arguments) {
    bool help = false;
    const CutRequest request = parseCut(arguments, help);
    if (help) {
        std::cout << verbs().at("cut").usage;
        return 0;
    }
    InterruptGuard guard;
    Status status;
    // The automatic cut of the indexed files, or with a brief the cut the cloud assistant plans
    // (verified against the request and the real sources), then the requested captions.
    make::Request make = makeRequest(request.files, request.output, status);
    make.seconds = request.seconds;
    make.ratio = request.ratio;
    make.rhythm = request.rhythm;
    make.brief = request.brief;
    make.audio = request.audio;
    make.adjust = [&request](Plan& plan) { addCaptions(plan, request); };
    if (request.music) {
        make.music = request.music->path;
        make.mix = request.music->mix.value_or(kDefaultMix);
    }
    make.skipPoor = request.skipPoor;
    make.photoMotion = request.photoMotion;
    const make::Result made = runMake(make, status);
    if (made.unsteadyBeat) std::cerr << music::kUnsteadyBeat << std::endl;
    if (made.poorUsed) std::cerr << kPoorFootageUsed << std::endl;
    if (request.savePlan) {
        writeFile(*request.savePlan, toJson(made.plan).dump(2) + "\n");
    }
    std::cout << request.output << "\n";
    return 0;
}

const Registration renderVerb{Verb{
    "render", "render a plan file into an MP4 movie",
    "usage: lumo render --plan PLAN.json -o OUT.mp4 FILE... [--music FILE [--mix MIX]]\n"
    "                   [--photo-motion]\n"
    "\n"
    "Renders PLAN.json (its shots' asset keys are positions in FILE..., from \"0\") into OUT.mp4:\n"
    "H.264 at 30 fps, 1920x1080 for 16:9 or 1080x1920 for 9:16, AAC stereo. OUT.mp4 must not\n"
    "exist yet. Standard error shows \"N/TOTAL frames\" every 30 pictures.\n"
    "\n"
    "With --music the music is laid under the clips' sound from the start the plan's \"music\"\n"
    "key gives (from where the music starts, for a plan without one), with the --mix (原声,\n"
    "平衡 or 音乐: the clips at 100, 35 or 0 %; default the plan's, else 平衡), the whole at\n"
    "-14 LUFS.\n"
    "\n"
    "A photo shot whose \"motion\" is \"zoom\" zooms slowly (at most 8 %) toward its focus;\n"
    "--photo-motion gives every photo shot of the plan that motion.\n",
    runRender}};

const Registration cutVerb{Verb{
    "cut", "cut media files automatically into a movie",
    "usage: lumo cut FILE... -o OUT.mp4 [--length SECONDS] [--ratio 16:9|9:16] [--rhythm 0|1|2]\n"
    "                [--caption INDEX=TEXT]... [--brief TEXT [--allow-audio]] [--save-plan PLAN.json]\n"
    "                [--music FILE [--mix 原声|平衡|音乐]] [--skip-poor] [--photo-motion]\n"
    "\n"
    "Analyses FILE... (clips and photos), cuts a movie of --length seconds (15 to 45, default 15)\n"
    "at the --ratio (default 16:9) and --rhythm (0 calm, 1 natural, 2 brisk; default 1), gives\n"
    "shot INDEX (counted from 0) the caption TEXT (at most 24 characters) and renders OUT.mp4.\n"
    "On a terminal one live line shows the progress. --save-plan also writes the plan that was\n"
    "rendered (it must not exist yet; 'lumo render' and 'lumo revise' take it).\n"
    "\n"
    "With --brief the Zephra assistant plans the cut from TEXT (at most 600 characters) instead\n"
    "of the automatic cut; its plan is checked strictly before rendering. Sent to the service:\n"
    "the brief, the facts of every source and a few small pictures of each, and short sound\n"
    "clips only with --allow-audio. Needs a signed-in session ('lumo account login').\n"
    "\n"
    "With --music (MP3, AAC/M4A, WAV, FLAC, Ogg Vorbis or Opus, at most 10 minutes) the movie\n"
    "starts where the music starts, the automatic cut's shot boundaries move onto its beat (an\n"
    "assistant's plan is mixed but not re-cut), and the music is laid under the clips' sound\n"
    "with the --mix (the clips at 100, 35 or 0 %; default 平衡), the whole at -14 LUFS.\n"
    "\n"
    "--skip-poor leaves dark, blown-out, blurred and shaken footage out of the cut while there is\n"
    "enough good footage (an assistant's shots are moved off it within their source); when there\n"
    "is not, the least poor is used and standard error says so. --photo-motion gives every photo\n"
    "shot a slow zoom (at most 8 %) toward its focus; the saved plan keeps it.\n",
    runCut}};

}  // namespace
}  // namespace lumo::cli
