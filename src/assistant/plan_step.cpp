#include "assistant/plan_step.h"

#include "assistant/sentences.h"

namespace lumo {

ZephraJob zephraJob(const CloudStep& step, const std::vector<std::string>& files) {
    if (!step.current) {
        return ZephraJob{files,        step.brief, step.seconds * kFramesPerSecond,
                         step.ratio,   step.audio, std::nullopt,
                         std::nullopt, step.rhythm};
    }
    return ZephraJob{files,
                     step.brief,
                     totalFrames(*step.current),
                     step.current->ratio,
                     step.audio,
                     step.current,
                     step.selected,
                     std::nullopt};
}

std::string cloudProgressText(const ZephraJob& job) {
    if (!job.previous) return sentences::kCloudCutting;
    return sentences::cloudChangingShot(job.target.value_or(0) + 1);
}

Plan cloudPlan(const CloudStep& step, const std::vector<std::string>& files, const Sources& sources,
               const Report& progress, std::stop_token stop) {
    const ZephraJob job = zephraJob(step, files);
    if (progress) progress(cloudProgressText(job));
    return job.cloud(sources, std::move(stop));
}

std::vector<std::string> reelFiles(const Reel& reel) {
    std::vector<std::string> files;
    files.reserve(reel.order.size());
    for (const std::string& key : reel.order) {
        const Source* source = reel.sources.find(key);
        files.push_back(source ? source->path() : key);
    }
    return files;
}

Plan cloudPlan(const CloudStep& step, const Reel& reel, const Report& progress,
               std::stop_token stop) {
    return cloudPlan(step, reelFiles(reel), reel.sources, progress, std::move(stop));
}

Plan cloudCut(const Reel& reel, const std::string& brief, bool audio, int64_t seconds,
              const std::string& ratio, int64_t rhythm, const Report& progress,
              std::stop_token stop) {
    CloudStep step;
    step.brief = brief;
    step.audio = audio;
    step.seconds = seconds;
    step.ratio = ratio;
    step.rhythm = rhythm;
    return cloudPlan(step, reel, progress, std::move(stop));
}

Plan cloudRevise(const Reel& reel, const Plan& current, int64_t selected, const std::string& brief,
                 bool audio, const Report& progress, std::stop_token stop) {
    CloudStep step;
    step.brief = brief;
    step.audio = audio;
    step.current = current;
    step.selected = selected;
    return cloudPlan(step, reel, progress, std::move(stop));
}

}  // namespace lumo
