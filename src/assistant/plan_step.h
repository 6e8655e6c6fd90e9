#pragma once
// The cloud plan step: how the studio (and the `lumo` command) asks the assistant for a plan.
//
// Without a current plan the step asks for a fresh cut of the whole collection (length × 30
// frames, the chosen ratio, the rhythm passed through); with one it asks for a revision of the
// selected shot of that plan (its own total and ratio, no rhythm). It reports one progress text
// before the request and returns the plan that ZephraJob::cloud has verified.
//
// Thread-safety: no shared state; blocks the calling thread while sampling and while the request
// is in flight. Run it on a background thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "assistant/zephra.h"
#include "reel/reel.h"

namespace lumo {

using Report = std::function<void(const std::string&)>;

// What one cloud make asks for.
struct CloudStep {
    std::string brief;
    bool audio = false;           // sound clips may be sent
    std::optional<Plan> current;  // the plan of the version on show; none for a fresh cut
    int64_t selected = 0;         // the selected shot of `current`
    int64_t seconds = 15;         // fresh cut: the chosen length
    std::string ratio = "16:9";   // fresh cut: the chosen ratio
    int64_t rhythm = 1;           // fresh cut: the rhythm setting
};

// The request a step states, for a collection of `files` (path texts in collection order).
ZephraJob zephraJob(const CloudStep& step, const std::vector<std::string>& files);

// "Zephra 正在选镜" for a fresh cut, "Zephra 正在修改镜头 " and the shot's number (from 1) for a
// revision.
std::string cloudProgressText(const ZephraJob& job);

// Builds the job, reports its progress text, and returns the verified plan of the cloud job.
Plan cloudPlan(const CloudStep& step, const std::vector<std::string>& files, const Sources& sources,
               const Report& progress = {}, std::stop_token stop = {});

// The same for an indexed reel (files are its sources' paths in its order).
Plan cloudPlan(const CloudStep& step, const Reel& reel, const Report& progress = {},
               std::stop_token stop = {});

// A fresh cloud-planned cut of a reel.
Plan cloudCut(const Reel& reel, const std::string& brief, bool audio, int64_t seconds,
              const std::string& ratio, int64_t rhythm, const Report& progress = {},
              std::stop_token stop = {});

// A cloud revision of shot `selected` of `current`.
Plan cloudRevise(const Reel& reel, const Plan& current, int64_t selected, const std::string& brief,
                 bool audio, const Report& progress = {}, std::stop_token stop = {});

// The paths of a reel's sources in its order (the key itself where no source is open).
std::vector<std::string> reelFiles(const Reel& reel);

}  // namespace lumo
