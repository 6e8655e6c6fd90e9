// `lumo beats` and the music shared by the verbs that cut and render (cli/music.h).

#include <cmath>
#include <iostream>

#include "cli/music.h"
#include "music/track.h"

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

std::shared_ptr<const MusicBed> bedOf(const MusicChoice& choice, const Plan& plan) {
    MusicBed bed{choice.path, 0, kDefaultMix};
    if (plan.music) {
        bed.start = plan.music->start;
        bed.mix = plan.music->mix;
    } else {
        // A plan that was not cut to music starts where the music does.
        bed.start = about(choice.path, [&] {
                        return music::beatsOf(music::Track(choice.path), interruptToken());
                    }).start;
        checkInterrupted();
    }
    if (choice.mix) bed.mix = *choice.mix;
    return std::make_shared<const MusicBed>(std::move(bed));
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
