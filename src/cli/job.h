#pragma once
// What the long-running verbs (cut, revise, plan from media) share: Ctrl-C as a clean stop,
// the progress line, the common option values, and the render step with its progress texts.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "analysis/classifier_settings.h"
#include "make/make.h"
#include "records/records.h"
#include "reel/reel.h"
#include "render/render.h"
#include "source/sources.h"

namespace lumo::cli {

// While alive, Ctrl-C, termination requests and a closed terminal (SIGHUP) set a flag instead of
// killing the process in the middle of a file; a watcher thread turns the flag into a stop request
// on interruptToken(), which the engine's long operations check, so the work stops within moments
// and cleans up.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// The token that an interrupt stops (while an InterruptGuard is alive).
std::stop_token interruptToken();

// The signal that asked to stop (SIGINT, SIGTERM or SIGHUP), or 0.
int interruptSignal();
// Throws Cancelled when an interrupt was requested.
void checkInterrupted();

// What the user sees of a long job's progress: on a terminal one live line rewritten in place,
// otherwise plain lines on standard error. Thread-safety: any thread (the render's sound writer
// reports through it).
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    bool live() const { return live_; }
    void show(const std::string& text);
    // The render's own diagnostic lines: shown as they are, except the frame counts, which the
    // live line replaces on a terminal.
    Diagnostics diagnostics();
    void clear();

private:
    void clearLocked();

    bool live_;
    bool shown_ = false;
    std::mutex mutex_;
};

// The classifier the environment names: LUMO_CLASSIFIER_MODEL, LUMO_CLASSIFIER_LABELS and, for
// models that want another input than 224 × 224, LUMO_CLASSIFIER_SIZE as "WxH" (a malformed size
// is refused when the classifier is made). Without them, the built-in detectors.
analysis::ClassifierSettings classifierFromEnvironment();

// Option values: "0"/"舒缓", "1"/"自然", "2"/"紧凑"; "16:9" or "9:16". Usage errors otherwise.
int64_t parseRhythm(const std::string& text);
std::string parseRatio(const std::string& text);

// A cloud brief: trimmed at both ends, not empty, at most 600 characters (Unicode scalars,
// counted before trimming as the assistant's panel does). Usage errors otherwise.
std::string parseBrief(const std::string& text);

// Render's own checks that need no media, in its order: the plan's limits, the destination
// `output` (checkOutput), and every shot's source key (a position in `files`, "素材不存在") and
// values. Shared by the verbs that take a plan and its media files.
void checkBeforeMedia(const Plan& plan, const std::vector<std::string>& files,
                      const std::string& output);

// A make of `files` into `output` as the command runs one: the environment's classifier, the
// render's diagnostics on the status, the render's percentages only on a terminal, no thumbnails.
make::Request makeRequest(const std::vector<std::string>& files, const std::string& output,
                          Status& status);

// Runs the make pipeline with its progress texts on the status, stopping cleanly on Ctrl-C.
make::Result runMake(const make::Request& request, Status& status);

}  // namespace lumo::cli
