// `lumo revise` — asks the cloud assistant to change one shot of a plan, checks the answer
// strictly, and renders the revised movie. Ctrl-C stops the work at its next check (before a
// picture is sampled, during the request, or during the render) and leaves nothing behind.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "assistant/plan_step.h"
#include "assistant/text.h"
#include "cli/cli.h"
#include "records/errors.h"
#include "records/json.h"
#include "reel/reel.h"
#include "render/render.h"

namespace lumo::cli {
namespace {

constexpr int64_t kLongestBrief = 600;  // Unicode scalars

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

// While alive, Ctrl-C and termination requests set `interrupted` instead of killing the process.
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
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

void checkInterrupted() {
    if (interrupted) throw Cancelled();
}

// Progress for the user: one live line on a terminal, plain lines otherwise.
class Status {
  public:
    Status() : live_(::isatty(2) == 1) {}
    ~Status() { clear(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    bool live() const { return live_; }

    void show(const std::string& text) {
        std::fputs(live_ ? ("\r" + text + "\x1b[K").c_str() : (text + "\n").c_str(), stderr);
        std::fflush(stderr);
        shown_ = live_;
    }

    // The render's own diagnostic lines; on a terminal the live line stands in for the frame
    // counts.
    Diagnostics diagnostics() {
        return [this](const std::string& line) {
            if (!live_) {
                std::fputs(line.c_str(), stderr);
            } else if (line.rfind("Audio: ", 0) == 0) {
                clear();
                std::fputs(line.c_str(), stderr);
            }
        };
    }

    void clear() {
        if (shown_) {
            std::fputs("\r\x1b[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

  private:
    bool live_;
    bool shown_ = false;
};

const char* const kUsage =
    "usage: lumo revise --plan PLAN.json --shot INDEX --brief TEXT [--allow-audio]\n"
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
    "  --save-plan NEW.json  also write the revised plan there\n"
    "  -o, --output OUT.mp4  the movie to write; must not exist yet\n"
    "\n"
    "Sent to the service: the brief, the plan, the facts of every source and a few small\n"
    "pictures of each (and sound clips only with --allow-audio). The files stay here.\n";

int runRevise(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--plan", "--shot", "--brief", "--save-plan", "-o", "--output"},
              {"--allow-audio"});
    if (args.help()) {
        std::cout << kUsage;
        return 0;
    }
    const std::string planPath = args.require("--plan");
    const std::string shotText = args.require("--shot");
    const int64_t shot = Args::toInt(shotText, "--shot");
    const std::string brief = text::trimmed(args.require("--brief"));
    const bool audio = args.has("--allow-audio");
    const std::string output = args.has("-o") ? args.require("-o") : args.require("--output");
    const std::optional<std::string> savePlan = args.get("--save-plan");
    const std::vector<std::string>& files = args.positional();
    if (files.empty()) throw UsageError("give the plan's media files");
    if (brief.empty()) throw UsageError("--brief must say what to change");
    const std::optional<int64_t> briefLength = text::scalars(args.require("--brief"));
    if (!briefLength) throw UsageError("--brief is not UTF-8 text");
    if (*briefLength > kLongestBrief) {
        throw UsageError("--brief has " + std::to_string(*briefLength) + " characters, at most " +
                         std::to_string(kLongestBrief) + " are allowed");
    }

    const Plan current = planFromJson(parseJson(readTextFile(planPath), planPath), "plan");
    check(shot >= 0 && shot < static_cast<int64_t>(current.shots.size()),
          shotOutsidePlan(shotText, current.shots.size()));

    InterruptGuard guard;
    Status status;
    status.show("准备素材");
    Reel reel;
    reel.index(files, [&status](const std::string& text) {
        checkInterrupted();
        status.show(text);
    });
    checkInterrupted();

    const Plan revised = cloudRevise(
        reel, current, shot, brief, audio,
        [&status](const std::string& text) { status.show(text); }, [] { return interrupted != 0; });
    checkInterrupted();

    status.show("合成影片");
    RenderSettings settings;
    settings.diagnostics = status.diagnostics();
    render(
        revised, reel.sources, output,
        [&status](int64_t done, int64_t total) {
            checkInterrupted();
            if (status.live()) status.show("合成影片  " + std::to_string(done * 100 / total) + "%");
        },
        settings);
    status.clear();
    if (savePlan) writeFile(*savePlan, toJson(revised).dump(2) + "\n");
    std::cout << output << "\n";
    return 0;
}

const Registration reviseVerb{
    Verb{"revise", "let the Zephra assistant change one shot of a plan, then render it", kUsage,
         runRevise}};

}  // namespace
}  // namespace lumo::cli
