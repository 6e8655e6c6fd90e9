// `lumo render` — renders a plan file; `lumo cut` — indexes files, cuts them automatically and
// renders the movie. Both turn Ctrl-C into a clean stop: the render removes its working file.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "records/errors.h"
#include "records/json.h"
#include "reel/reel.h"
#include "render/render.h"
#include "render/text.h"
#include "source/source.h"

namespace lumo::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

// While alive, Ctrl-C and termination requests stop the work at its next check instead of
// killing the process in the middle of a file.
class InterruptGuard {
  public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }

  private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

void checkInterrupted() {
    if (interrupted) throw Cancelled();
}

// What the user sees of a long job's progress: on a terminal one live line rewritten in place,
// otherwise plain lines. Thread-safety: any thread (the render's sound writer reports through it).
class Status {
  public:
    Status() : live_(::isatty(2) == 1) {}
    ~Status() { clear(); }

    bool live() const { return live_; }

    void show(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (live_) {
            std::fputs(("\r" + text + "\x1b[K").c_str(), stderr);
            shown_ = true;
        } else {
            std::fputs((text + "\n").c_str(), stderr);
        }
        std::fflush(stderr);
    }

    // The render's own diagnostic lines: shown as they are, except the frame counts, which the
    // live line replaces on a terminal.
    Diagnostics diagnostics() {
        return [this](const std::string& line) {
            if (!live_) {
                std::fputs(line.c_str(), stderr);
            } else if (line.rfind("Audio: ", 0) == 0) {
                std::lock_guard lock(mutex_);
                clearLocked();
                std::fputs(line.c_str(), stderr);
            }
        };
    }

    void clear() {
        std::lock_guard lock(mutex_);
        clearLocked();
    }

  private:
    void clearLocked() {
        if (live_ && shown_) {
            std::fputs("\r\x1b[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

    bool live_;
    bool shown_ = false;
    std::mutex mutex_;
};

std::map<std::string, Source> openSources(const std::vector<std::string>& files) {
    std::map<std::string, Source> sources;
    for (size_t i = 0; i < files.size(); ++i) {
        sources.emplace(std::to_string(i), Source(files[i]));
    }
    return sources;
}

int runRender(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--plan", "-o", "--output"});
    if (args.help()) {
        std::cout << verbs().at("render").usage;
        return 0;
    }
    const std::string planPath = args.require("--plan");
    const std::string output = args.has("-o") ? args.require("-o") : args.require("--output");
    if (args.positional().empty()) throw UsageError("give the plan's media files");

    const Plan plan = planFromJson(parseJson(readTextFile(planPath), planPath), "plan");
    InterruptGuard guard;
    const std::map<std::string, Source> sources = openSources(args.positional());
    render(plan, sources, output, [](int64_t, int64_t) { checkInterrupted(); });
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
};

CutRequest parseCut(const std::vector<std::string>& arguments, bool& help) {
    Args args(arguments, {"-o", "--output", "--length", "--ratio", "--rhythm", "--caption"});
    help = args.help();
    CutRequest request;
    if (help) return request;
    request.output = args.has("-o") ? args.require("-o") : args.require("--output");
    request.files = args.positional();
    if (request.files.empty()) throw UsageError("give at least one media file");
    if (auto length = args.get("--length")) request.seconds = Args::toInt(*length, "--length");
    if (auto ratio = args.get("--ratio")) request.ratio = *ratio;
    if (auto rhythm = args.get("--rhythm")) request.rhythm = Args::toInt(*rhythm, "--rhythm");
    for (const std::string& caption : args.all("--caption")) {
        const size_t equals = caption.find('=');
        if (equals == std::string::npos) throw UsageError("--caption takes INDEX=TEXT");
        const int64_t index = Args::toInt(caption.substr(0, equals), "--caption");
        if (index < 0) throw UsageError("--caption INDEX counts shots from 0");
        std::string text = caption.substr(equals + 1);
        check(characters(text) < 25, "字幕最多 24 个字符");
        request.captions.emplace_back(index, std::move(text));
    }
    return request;
}

// The plan step: the automatic cut of the indexed reel, with the requested captions. Other ways
// of planning (a cloud-planned cut, say) take this step's place and nothing else.
Plan planCut(const Reel& reel, const CutRequest& request) {
    Plan plan = reel.cut(request.seconds, request.ratio, request.rhythm);
    for (const auto& [index, text] : request.captions) {
        if (index >= static_cast<int64_t>(plan.shots.size())) {
            throw UsageError("--caption " + std::to_string(index) + ": the cut has only " +
                             std::to_string(plan.shots.size()) + " shots");
        }
        plan.shots[static_cast<size_t>(index)].caption = text;
    }
    return plan;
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
    status.show("准备素材");
    Reel reel;
    reel.index(request.files, [&status](const std::string& text) {
        checkInterrupted();
        status.show(text);
    });
    checkInterrupted();
    const Plan plan = planCut(reel, request);
    checkInterrupted();
    status.show("合成影片");
    RenderSettings settings;
    settings.diagnostics = status.diagnostics();
    render(
        plan, reel.sources, request.output,
        [&status](int64_t done, int64_t total) {
            checkInterrupted();
            if (status.live()) status.show("合成影片  " + std::to_string(done * 100 / total) + "%");
        },
        settings);
    status.clear();
    std::cout << request.output << "\n";
    return 0;
}

const Registration renderVerb{Verb{
    "render", "render a plan file into an MP4 movie",
    "usage: lumo render --plan PLAN.json -o OUT.mp4 FILE...\n"
    "\n"
    "Renders PLAN.json (its shots' asset keys are positions in FILE..., from \"0\") into OUT.mp4:\n"
    "H.264 at 30 fps, 1920x1080 for 16:9 or 1080x1920 for 9:16, AAC stereo. OUT.mp4 must not\n"
    "exist yet. Standard error shows \"N/TOTAL frames\" every 30 pictures.\n",
    runRender}};

const Registration cutVerb{Verb{
    "cut", "cut media files automatically into a movie",
    "usage: lumo cut FILE... -o OUT.mp4 [--length SECONDS] [--ratio 16:9|9:16] [--rhythm 0|1|2]\n"
    "                [--caption INDEX=TEXT]...\n"
    "\n"
    "Analyses FILE... (clips and photos), cuts a movie of --length seconds (15 to 45, default 15)\n"
    "at the --ratio (default 16:9) and --rhythm (0 calm, 1 natural, 2 brisk; default 1), gives\n"
    "shot INDEX (counted from 0) the caption TEXT (at most 24 characters) and renders OUT.mp4.\n"
    "On a terminal one live line shows the progress.\n",
    runCut}};

}  // namespace
}  // namespace lumo::cli
