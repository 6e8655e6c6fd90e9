#pragma once
// Music for the verbs that cut or render (`cut` and `plan` through the make pipeline, `render`)
// and `lumo beats`: the --music and --mix options and the music a render lays under a plan. A
// plan's music start and mix are the plan's own (Plan::music, records/json.h for its key).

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

// The music a render lays under `plan`: the chosen file from the plan's music start (found
// from the music's own start, for a plan without music), with the chosen mix, else the plan's,
// else the default. Blocks while the beats are found; checks the interrupt.
std::shared_ptr<const MusicBed> bedOf(const MusicChoice& choice, const Plan& plan);

}  // namespace lumo::cli
