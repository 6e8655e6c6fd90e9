#include "cli/job.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "assistant/text.h"
#include "cli/cli.h"
#include "records/errors.h"
#include "records/limits.h"
#include "records/ratio.h"
#include "source/sentences.h"

namespace lumo::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// Stopped by the watcher of the live InterruptGuard once an interrupt has come.
std::stop_source interruption;
// How often the watcher looks at the flag (a signal handler may not request a stop itself).
constexpr auto kWatchInterval = std::chrono::milliseconds(10);

void onInterrupt(int signal) {
    interrupted = signal;
}

using limits::kLongestBrief;  // Unicode scalars

}  // namespace

// Ctrl-C, a termination request and the terminal going away (SIGHUP) all stop the work cleanly.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct InterruptGuard::Saved {
    struct sigaction previous[std::size(kStopSignals)] {};
    std::jthread watcher;
};

InterruptGuard::InterruptGuard() : saved_(std::make_unique<Saved>()) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &saved_->previous[i]);
    }
    saved_->watcher = std::jthread([](std::stop_token ending) {
        while (!ending.stop_requested()) {
            if (interrupted) {
                interruption.request_stop();
                return;
            }
            std::this_thread::sleep_for(kWatchInterval);
        }
    });
}

InterruptGuard::~InterruptGuard() {
    saved_->watcher = std::jthread();  // stops and joins the watcher
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &saved_->previous[i], nullptr);
    }
}

std::stop_token interruptToken() {
    return interruption.get_token();
}

analysis::ClassifierSettings classifierFromEnvironment() {
    analysis::ClassifierSettings settings;
    if (const char* model = std::getenv("LUMO_CLASSIFIER_MODEL")) settings.model = model;
    if (const char* labels = std::getenv("LUMO_CLASSIFIER_LABELS")) settings.labels = labels;
    if (const char* size = std::getenv("LUMO_CLASSIFIER_SIZE")) {
        int width = 0;
        int height = 0;
        char separator = 0;
        if (std::sscanf(size, "%d%c%d", &width, &separator, &height) == 3 &&
            (separator == 'x' || separator == 'X')) {
            settings.inputWidth = width;
            settings.inputHeight = height;
        } else {
            settings.inputWidth = 0;  // refused when the classifier is made
            settings.inputHeight = 0;
        }
    }
    return settings;
}

int interruptSignal() {
    return static_cast<int>(interrupted);
}

void checkInterrupted() {
    if (interrupted) throw Cancelled();
}

Status::Status() : live_(::isatty(2) == 1) {}

Status::~Status() {
    clear();
}

void Status::show(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (live_) {
        std::fputs(("\r" + text + "\x1b[K").c_str(), stderr);
        shown_ = true;
    } else {
        std::fputs((text + "\n").c_str(), stderr);
    }
    std::fflush(stderr);
}

Diagnostics Status::diagnostics() {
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

void Status::clear() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

void Status::clearLocked() {
    if (live_ && shown_) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

int64_t parseRhythm(const std::string& text) {
    for (size_t i = 0; i < limits::kRhythms.size(); ++i) {
        if (text == std::to_string(i) || text == limits::kRhythms[i]) return static_cast<int64_t>(i);
    }
    throw UsageError("--rhythm takes 0, 1, 2, 舒缓, 自然 or 紧凑, not \"" + text + "\"");
}

std::string parseRatio(const std::string& text) {
    if (ratioNamed(text)) return text;
    std::string names;
    for (const RatioForm& form : kRatioForms) {
        names += (names.empty() ? "" : " or ") + std::string(form.name);
    }
    throw UsageError("--ratio takes " + names + ", not \"" + text + "\"");
}

std::string parseBrief(const std::string& text) {
    const std::optional<int64_t> length = text::scalars(text);
    if (!length) throw UsageError("--brief is not UTF-8 text");
    if (*length > kLongestBrief) {
        throw UsageError("--brief has " + std::to_string(*length) + " characters, at most " +
                         std::to_string(kLongestBrief) + " are allowed");
    }
    std::string brief = text::trimmed(text);
    if (brief.empty()) throw UsageError("--brief must say what you want");
    return brief;
}

void checkBeforeMedia(const Plan& plan, const std::vector<std::string>& files,
                      const std::string& output) {
    checkPlanLimits(plan);
    checkOutput(output);
    for (const Shot& shot : plan.shots) {
        check(Sources::positionOf(shot.asset, files.size()).has_value(), sentences::kNoSuchSource);
        checkShotValues(shot);
    }
}

make::Request makeRequest(const std::vector<std::string>& files, const std::string& output,
                          Status& status) {
    make::Request request;
    request.files = files;
    request.destination = output;
    request.classifier = classifierFromEnvironment();
    request.render.diagnostics = status.diagnostics();
    request.percents = status.live();
    return request;
}

make::Result runMake(const make::Request& request, Status& status) {
    make::Result result = make::makeVersion(
        request,
        [&status](const std::string& text) {
            checkInterrupted();
            status.show(text);
        },
        interruptToken());
    checkInterrupted();
    status.clear();
    return result;
}

}  // namespace lumo::cli
