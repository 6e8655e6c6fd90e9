/*
 * Opens media files into a map from asset key to Source, then answers shots from that map. Both
 * ways of opening fill a local map and return it only when complete, so a throw midway discards
 * it. Lookups go through `find`; `of` and `check` turn a miss into a failure, while `holds`
 * answers false.
 */
#include "source/sources.h"

#include "records/errors.h"
#include "source/sentences.h"

namespace lumo {

Sources Sources::open(const std::vector<std::string>& files, std::stop_token stop,
                      const std::function<void(const Source&)>& opened) {
    Sources sources;
    for (size_t i = 0; i < files.size(); ++i) {
        checkStop(stop);
        Source source = about(files[i], [&] { return Source(files[i]); });
        if (opened) opened(source);
        sources.byKey_.insert_or_assign(keyOf(i), std::move(source));
    }
    return sources;
}

Sources Sources::openUsed(const std::vector<std::string>& files, const Plan& plan,
                          std::stop_token stop) {
    Sources sources;
    for (const Shot& shot : plan.shots) {
        // Several shots may share an asset; testing the map first keeps each file from being
        // probed twice.
        if (sources.byKey_.count(shot.asset)) continue;
        const std::optional<size_t> position = positionOf(shot.asset, files.size());
        if (!position) continue;
        checkStop(stop);
        const std::string& file = files[*position];
        sources.byKey_.emplace(shot.asset, about(file, [&] { return Source(file); }));
    }
    return sources;
}

const Source& Sources::of(const Shot& shot) const {
    const Source* source = find(shot.asset);
    // The `lumo::` is needed: inside the class, plain `check` would find the member taking a Shot.
    lumo::check(source != nullptr, sentences::kNoSuchSource);
    return *source;
}

const Source* Sources::find(const std::string& key) const {
    auto found = byKey_.find(key);
    return found != byKey_.end() ? &found->second : nullptr;
}

bool rangeWithin(const Shot& shot, const Info& info) {
    // A photo has no length to exceed, so `frames` is not looked at.
    if (info.still) return shot.start == 0;
    // At 30 fps a 2 s video gives a limit of 60.001: start 30 with 30 frames fits, with 31 it does
    // not.
    return static_cast<double>(shot.start + shot.frames) <=
           info.seconds * static_cast<double>(kFramesPerSecond) + 0.001;
}

bool Sources::holds(const Shot& shot) const {
    const Source* source = find(shot.asset);
    return source && rangeWithin(shot, source->info());
}

void Sources::check(const Shot& shot) const {
    lumo::check(rangeWithin(shot, of(shot).info()), sentences::kSourceTooShort);
}

}  // namespace lumo
