#pragma once
// Music for the verbs that cut or render (`cut` through the make pipeline, `plan`, `render`)
// and `lumo beats`: the --music and --mix options, the beats, the cut moved onto the beat, and
// the plan's own "music" key.
//
// A plan cut to music carries, beside its "ratio" and "shots", the key "music": {"start": the
// point of the music in seconds where the movie starts, "mix": "原声", "平衡" or "音乐"}. Readers
// that do not know it ignore it; a plan without music has no such key.

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/job.h"
#include "music/beats.h"
#include "records/json.h"
#include "render/sound.h"

namespace lumo::cli {

struct MusicChoice {
    std::string path;
    std::optional<Mix> mix;  // as given; nothing: the plan's, or the default
};

// --music FILE and --mix NAME (usage errors: --mix without --music, an unknown mix). The file is
// opened and probed at once, so that a file that is no music is refused before any other work.
std::optional<MusicChoice> musicOption(const Args& args);

// The beats of the chosen music, found on a thread of their own (started now).
std::shared_future<music::Beats> findBeatsAhead(const MusicChoice& choice);

// The automatic cut with its boundaries moved onto the music's beats for the rhythm.
Plan cutOnBeat(const Reel& reel, int64_t seconds, const std::string& ratio, int64_t rhythm,
               const music::Beats& beats);

// The music a render lays under the plan: the chosen file, from `start`, with the chosen mix.
std::shared_ptr<const MusicBed> bedOf(const MusicChoice& choice, double start,
                                      std::optional<Mix> planMix = std::nullopt);

// A plan's JSON with its "music" key.
Json planWithMusic(const Plan& plan, double start, Mix mix);

// The "music" key of a plan's JSON, when it has one: its start and mix. A key that is there but
// malformed fails the read ("数据格式错误：plan.music…").
struct MusicCue {
    double start = 0;
    Mix mix = kDefaultMix;
};
std::optional<MusicCue> musicCueOf(const Json& plan);

}  // namespace lumo::cli
