// `lumo beats` and the music shared by the verbs that cut and render (cli/music.h).

#include <cmath>
#include <iostream>

#include "cli/music.h"
#include "music/track.h"
#include "reel/beat.h"

namespace lumo::cli {

std::optional<MusicChoice> musicOption(const Args& args) {
    const std::optional<std::string> path = args.get("--music");
    const std::optional<std::string> mixText = args.get("--mix");
    if (!path) {
        if (mixText) throw UsageError("--mix goes with --music");
        return std::nullopt;
    }
    MusicChoice choice{*path, std::nullopt};
    if (mixText) {
        choice.mix = mixNamed(*mixText);
        if (!choice.mix) throw UsageError("--mix takes 原声, 平衡 or 音乐, not \"" + *mixText + "\"");
    }
    about(choice.path, [&] { music::Track track(choice.path); });
    return choice;
}

std::shared_future<music::Beats> findBeatsAhead(const MusicChoice& choice) {
    return std::async(std::launch::async, [path = choice.path] {
               return about(path, [&] {
                   return music::beatsOf(music::Track(path), interruptToken());
               });
           }).share();
}

Plan cutOnBeat(const Reel& reel, int64_t seconds, const std::string& ratio, int64_t rhythm,
               const music::Beats& beats) {
    Plan plan = reel.cut(seconds, ratio, rhythm);
    if (!music::steady(beats)) {
        std::cerr << music::kUnsteadyBeat << std::endl;
        return plan;
    }
    return onBeat(std::move(plan), reel.infos,
                  beatPoints(beats.times, beats.start, rhythm, beats.downbeats));
}

std::shared_ptr<const MusicBed> bedOf(const MusicChoice& choice, double start,
                                      std::optional<Mix> planMix) {
    return std::make_shared<const MusicBed>(
        MusicBed{choice.path, start, choice.mix.value_or(planMix.value_or(kDefaultMix))});
}

Json planWithMusic(const Plan& plan, double start, Mix mix) {
    Json json = toJson(plan);
    // To the millisecond: finer would only show the analysis's float arithmetic.
    json["music"] = Json{{"start", std::round(start * 1000) / 1000}, {"mix", mixName(mix)}};
    return json;
}

std::optional<MusicCue> musicCueOf(const Json& plan) {
    if (!plan.is_object() || !plan.contains("music")) return std::nullopt;
    const Json& music = json::requireObject(plan["music"], "plan.music");
    MusicCue cue;
    cue.start = json::requireNumber(music, "start", "plan.music");
    if (!std::isfinite(cue.start) || cue.start < 0 || cue.start > music::kMostMusicSeconds) {
        json::fail("plan.music.start", "不在音乐之内");
    }
    const std::string mix = json::requireString(music, "mix", "plan.music");
    const std::optional<Mix> known = mixNamed(mix);
    if (!known || mix != mixName(*known)) json::fail("plan.music.mix", "不是原声、平衡或音乐");
    cue.mix = *known;
    return cue;
}

namespace {

const char* const kBeatsUsage =
    "usage: lumo beats FILE\n"
    "\n"
    "Finds the beats of a music file (MP3, AAC/M4A, WAV, FLAC, Ogg Vorbis or Opus, at most 10\n"
    "minutes) and prints them as JSON: {\"tempo\": beats per minute, \"confidence\": 0 to 1,\n"
    "\"start\": seconds where the music starts (after a silent or near-silent intro), \"beats\":\n"
    "[beat times in seconds], \"downbeats\": [the beats that begin a bar], \"meter\": beats per\n"
    "bar}. Below a confidence of 0.2 the beat is too weak to cut on: a cut with this music is the\n"
    "one without it, with the music laid under it. A file with nothing audible is refused.\n";

double milliseconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

int runBeats(const std::vector<std::string>& arguments) {
    Args args(arguments, {});
    if (args.help()) {
        std::cout << kBeatsUsage;
        return 0;
    }
    if (args.positional().size() != 1) throw UsageError("give one music file");
    const std::string& path = args.positional().front();
    noteInputs(1);
    InterruptGuard guard;
    const music::Beats beats =
        about(path, [&] { return music::beatsOf(music::Track(path), interruptToken()); });
    checkInterrupted();
    OrderedJson out;
    out["tempo"] = std::round(beats.tempo * 100) / 100;
    out["confidence"] = std::round(beats.confidence * 1000) / 1000;
    out["start"] = milliseconds(beats.start);
    OrderedJson times = OrderedJson::array();
    for (double at : beats.times) times.push_back(milliseconds(at));
    out["beats"] = std::move(times);
    OrderedJson bars = OrderedJson::array();
    for (double at : beats.downbeats) bars.push_back(milliseconds(at));
    out["downbeats"] = std::move(bars);
    out["meter"] = beats.meter;
    std::cout << out.dump(2) << "\n";
    return 0;
}

const Registration beatsVerb{
    Verb{"beats", "find the tempo, start and beats of a music file", kBeatsUsage, runBeats}};

}  // namespace
}  // namespace lumo::cli
