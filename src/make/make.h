#pragma once
// The make pipeline: one version of a movie from a collection of media files — index (unless an
// indexed reel is given) → plan (the automatic cut, a caption change, a replaced shot, or the
// cloud assistant's cut or revision) → render → thumbnails — with its progress sentences. `lumo`
// and the Studio both make their movies through makeVersion(); neither repeats a step of it.
//
// Progress: "准备素材" first; while indexing, the reel's "分析素材  i / n"; the cloud step's own
// text; "合成影片", then "合成影片  P%" at every render report (when `percents`); "检查成片"
// before the thumbnails.
//
// Failures: every error of a step passes through unchanged (a Failure's sentence, a LibraryError
// with its action, naming the input file where the engine knows it: see records/errors.h), so a
// face shows it with failureText; a stop request ends the work with Cancelled at the next check
// (every index report, after indexing, after planning, every render report, before the
// thumbnails). A failed or stopped make leaves no destination file behind (the render's own
// rule).
//
// Thread-safety: no shared state; blocks the calling thread for the whole make (run it on a
// worker in an application). The reel given is only read.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "analysis/classifier_settings.h"
#include "media/image.h"
#include "records/records.h"
#include "reel/reel.h"
#include "render/render.h"
#include "render/sound.h"

namespace lumo::make {

// How the plan is made without the cloud assistant.
enum class Action {
    Cut,      // the automatic cut of the whole collection (also without a current plan)
    Caption,  // shot `selected` of the current plan gets `caption`
    Replace,  // shot `selected` of the current plan is replaced by a candidate of its length
    Again,    // the current plan as it stands, rendered once more (a movie that was let go)
};

struct Request {
    std::vector<std::string> files;    // the sources, keys "0", "1", … in this order
    std::shared_ptr<const Reel> reel;  // the collection indexed from `files`; none: index them
    Action action = Action::Cut;
    std::optional<Plan> current;  // the plan on show, for Caption, Replace and a cloud revision
    int64_t selected = 0;         // the shot of `current` a Caption, Replace or revision concerns
    std::string caption;          // for Caption
    int64_t seconds = 15;         // the automatic cut's length, its ratio and rhythm
    std::string ratio = "16:9";
    int64_t rhythm = 1;
    std::optional<std::string> brief;  // present: the cloud assistant plans
    bool audio = false;                // the assistant may hear short sound clips
    // Called with the plan before it is rendered (the command line's captions); may throw.
    std::function<void(Plan&)> adjust;
    std::string destination;  // the movie to write (must not exist)
    RenderSettings render;
    analysis::ClassifierSettings classifier;
    bool percents = true;       // report "合成影片  P%" at every render report
    int64_t thumbnailSide = 0;  // > 0: take each shot's middle of the new movie at this side
    // Music under the movie: the automatic cut (not the assistant's) moves onto its beat and the
    // render lays it under the clips with `mix`, from the point where the music starts (its beats
    // are found while the files are indexed, "分析音乐" showing if they are not found by then) or
    // from `musicStart` when given (a caption change or a replaced shot keeps its version's
    // start, and the plan is not re-cut). None: nothing of this happens. The plan made carries
    // both as its `music` (records/records.h), and the render reads them from there.
    std::optional<std::string> music;
    std::optional<double> musicStart;
    Mix mix = kDefaultMix;
    // Keep dark, blown-out, blurred and shaken footage out of the plan while enough good footage
    // exists (reel/quality.h): the automatic cut and a replaced shot are chosen so, and the
    // assistant's shots (a revision: only the revised one) are moved off poor footage where
    // their source allows. Off: the plans as they always were.
    bool skipPoor = false;
    // Every photo shot of the plan moves (a slow zoom toward its focus, Shot::motion). Off: the
    // plan's shots keep the motion they have.
    bool photoMotion = false;
};

struct Result {
    std::shared_ptr<const Reel> reel;   // the request's, or the one indexed for it
    Plan plan;                          // what was rendered, with its music when it has some
    std::vector<media::Image> thumbnails;  // one per shot when asked, in plan order
    bool unsteadyBeat = false;             // as Planned's
    bool poorUsed = false;                 // as Planned's
};

// What the plan step made: the reel it planned from and the plan, its `music` set from the
// request (start and mix) when the request has music, and none otherwise.
struct Planned {
    std::shared_ptr<const Reel> reel;
    Plan plan;
    // The music's beat was too weak to cut on (music::steady): the automatic cut is the one
    // without music, the music laid under it (faces say music::kUnsteadyBeat).
    bool unsteadyBeat = false;
    // skipPoor: there was not enough good footage, some poor footage was used (faces say
    // kPoorFootageUsed).
    bool poorUsed = false;
};

using Report = std::function<void(const std::string&)>;

// The local plan step (no cloud): the automatic cut, or a copy of `current` with shot `selected`
// recaptioned (checkCaption) or replaced (the candidate keeps the old caption). Without a current
// plan every action cuts.
Plan localPlan(const Reel& reel, const Request& request);
// The same, telling with skipPoor whether poor footage had to be used.
Plan localPlan(const Reel& reel, const Request& request, bool& poorUsed);

// Every photo shot of `plan` (its source a still in `infos`) given the slow zoom.
void movePhotos(Plan& plan, const std::map<std::string, Info>& infos);

// The pipeline up to the plan — index (unless the request has a reel), the music's beats, the
// plan (cloud, on the beat, or localPlan), `adjust`, the plan's music — with the progress texts
// of those steps (not "准备素材"). `lumo plan` stops here; makeVersion goes on to render.
Planned makePlan(const Request& request, const Report& report = {}, std::stop_token stop = {});

// The music a render of `plan` lays under the clips: `music`, from the plan's start with the
// plan's mix (a plan without music starts at 0 with the default mix).
MusicBed bedOf(const std::string& music, const Plan& plan);

// The whole pipeline; see the top of this file.
Result makeVersion(const Request& request, const Report& report = {}, std::stop_token stop = {});

}  // namespace lumo::make
