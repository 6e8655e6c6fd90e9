#include "make/make.h"

#include <future>

#include "assistant/plan_step.h"
#include "make/sentences.h"
#include "music/beats.h"
#include "records/clock.h"
#include "reel/beat.h"
#include "reel/quality.h"
#include "render/text.h"
#include "source/source.h"

namespace lumo::make {

Plan localPlan(const Reel& reel, const Request& request) {
    bool poorUsed = false;
    return localPlan(reel, request, poorUsed);
}

void movePhotos(Plan& plan, const std::map<std::string, Info>& infos) {
    for (Shot& shot : plan.shots) {
        auto info = infos.find(shot.asset);
        if (info != infos.end() && info->second.still) shot.motion = kZoomMotion;
    }
}

namespace {

Plan automaticCut(const Reel& reel, const Request& request, bool& poorUsed) {
    if (!request.skipPoor) return reel.cut(request.seconds, request.ratio, request.rhythm);
    Guarded guarded = cutSkippingPoor(reel, request.seconds, request.ratio, request.rhythm);
    poorUsed = guarded.poorUsed;
    return std::move(guarded.plan);
}

}  // namespace

Plan localPlan(const Reel& reel, const Request& request, bool& poorUsed) {
    poorUsed = false;
    if (!request.current || request.action == Action::Cut) {
        return automaticCut(reel, request, poorUsed);
    }
    Plan plan = *request.current;
    if (request.action == Action::Again) return plan;
    const int64_t selected = request.selected;
    if (selected < 0 || selected >= static_cast<int64_t>(plan.shots.size())) {
        throw Failure(shotOutsidePlan(std::to_string(selected), plan.shots.size()));
    }
    if (request.action == Action::Caption) {
        checkCaption(request.caption);
        plan.shots[static_cast<size_t>(selected)].caption = request.caption;
        return plan;
    }
    if (request.skipPoor) {
        Guarded guarded = replaceSkippingPoor(reel, plan, static_cast<size_t>(selected));
        poorUsed = guarded.poorUsed;
        return std::move(guarded.plan);
    }
    return replaceShot(reel, plan, static_cast<size_t>(selected));
}

Planned makePlan(const Request& request, const Report& report, std::stop_token stop) {
    const auto say = [&report](const std::string& text) {
        if (report) report(text);
    };
    // The music's beats are found beside the indexing (a cut needs them; other makes only the
    // start, unless they know it).
    std::future<music::Beats> beats;
    if (request.music && !request.musicStart) {
        beats = std::async(std::launch::async, [&request, stop] {
            return about(*request.music,
                         [&] { return music::beatsOf(music::Track(*request.music), stop); });
        });
    }
    Planned planned;
    planned.reel = request.reel;
    if (!planned.reel) {
        auto fresh = std::make_shared<Reel>();
        fresh->index(
            request.files,
            [&](const std::string& text) {
                checkStop(stop);
                say(text);
            },
            request.classifier, stop);
        planned.reel = std::move(fresh);
    }
    checkStop(stop);
    const Reel& reel = *planned.reel;
    std::optional<music::Beats> found;
    if (beats.valid()) {
        if (beats.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            say(sentences::kAnalysingMusic);
        found = beats.get();
        checkStop(stop);
    }

    Plan& plan = planned.plan;
    if (request.brief) {
        CloudStep step;
        step.brief = *request.brief;
        step.audio = request.audio;
        step.current = request.current;
        // The service is sent the shots and the ratio as they stand; the music is ours.
        if (step.current) step.current->music.reset();
        step.selected = request.selected;
        step.seconds = request.seconds;
        step.ratio = request.ratio;
        step.rhythm = request.rhythm;
        plan = cloudPlan(step, request.files, reel.sources, say, stop);
        if (request.skipPoor) {
            // A revision may change only its shot; a fresh cut is the assistant's throughout.
            std::vector<size_t> shots;
            if (request.current) {
                shots.push_back(static_cast<size_t>(request.selected));
            } else {
                for (size_t i = 0; i < plan.shots.size(); ++i) shots.push_back(i);
            }
            Guarded steered = steerClearOfPoor(reel, std::move(plan), shots);
            plan = std::move(steered.plan);
            planned.poorUsed = steered.poorUsed;
        }
    } else if (found && (!request.current || request.action == Action::Cut)) {
        plan = automaticCut(reel, request, planned.poorUsed);
        if (music::steady(*found)) {
            plan = onBeat(std::move(plan), reel.infos,
                          beatPoints(found->times, found->start, request.rhythm, found->downbeats));
        } else {
            planned.unsteadyBeat = true;
        }
    } else {
        plan = localPlan(reel, request, planned.poorUsed);
    }
    if (request.photoMotion) movePhotos(plan, reel.infos);
    if (request.adjust) request.adjust(plan);
    plan.music.reset();
    if (request.music) {
        plan.music = PlanMusic{request.musicStart ? *request.musicStart : found->start, request.mix};
    }
    checkStop(stop);
    return planned;
}

MusicBed bedOf(const std::string& music, const Plan& plan) {
    const PlanMusic cue = plan.music.value_or(PlanMusic{});
    return MusicBed{music, cue.start, cue.mix};
}

Result makeVersion(const Request& request, const Report& report, std::stop_token stop) {
    const auto say = [&report](const std::string& text) {
        if (report) report(text);
    };
    say(sentences::kPreparing);
    Planned planned = makePlan(request, report, stop);
    Result result;
    result.reel = std::move(planned.reel);
    result.plan = std::move(planned.plan);
    result.unsteadyBeat = planned.unsteadyBeat;
    result.poorUsed = planned.poorUsed;
    const Reel& reel = *result.reel;

    RenderSettings settings = request.render;
    if (request.music) {
        settings.music = std::make_shared<const MusicBed>(bedOf(*request.music, result.plan));
    }
    say(sentences::kComposing);
    render(
        result.plan, reel.sources, request.destination,
        [&](int64_t done, int64_t total) {
            checkStop(stop);
            if (request.percents) say(sentences::composingPercent(done * 100 / total));
        },
        settings, stop);

    if (request.thumbnailSide > 0) {
        say(sentences::kCheckingMovie);
        checkStop(stop);
        result.thumbnails = stills(request.destination, clock::middles(result.plan),
                                   request.thumbnailSide, stop);
    }
    return result;
}

}  // namespace lumo::make
