#pragma once
// Reel — the indexed collection that plans are cut from, and the two searches over it: the
// automatic cut and the replacement candidate.
//
// Sources are keyed by the decimal text of their file position ("0", "1", …; see
// source/sources.h). The cut and the candidate read only `infos` (of each source only `seconds`
// and `still`), `order` and `points`, so they work the same on a reel read from a reel file, where
// no media is opened and `sources` is empty. `index` fills `sources` and `infos` together.
//
// Thread-safety: a value; const members may run on any thread. cut and candidate never block.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "analysis/classifier_settings.h"
#include "records/limits.h"
#include "records/records.h"
#include "reel/sentences.h"
#include "source/sources.h"

namespace lumo {

// The most media files one collection may hold, in the app and in the command alike, and the
// sentence that refuses more (see records/limits.h).
using limits::kMostFiles;
using limits::kTooManyFiles;

// Stretches of each source that a guarded search may take footage from: frames [first, second) in
// time order (a photo: its one moment, as [0, 1)). A source without an entry gives nothing.
using Stretches = std::map<std::string, std::vector<std::pair<int64_t, int64_t>>>;

struct Reel {
    Sources sources;                        // the opened media, when there is any
    std::map<std::string, Info> infos;      // the facts of every source
    std::vector<std::string> order;
    std::map<std::string, std::vector<Observation>> points;

    // A plan of exactly 30 × seconds frames at the rhythm's tempo (0, 1 or 2), or the Failure
    // "可用片段不足。请缩短成片时长或再加一些视频、照片。". A rhythm outside 0 … 2 or a key of
    // `order` that is not plain decimal digits fails with its own Failure before anything is cut.
    Plan cut(int64_t seconds, const std::string& ratio, int64_t rhythm) const;
    // The same cut with every shot taken from, and grown only within, `usable` (all footage when
    // null, which is the cut above). The quality guard (reel/quality.h) passes the good stretches.
    Plan cut(int64_t seconds, const std::string& ratio, int64_t rhythm,
             const Stretches* usable) const;

    // The best shot of exactly `frames` frames that does not collide with `used`, or nothing.
    std::optional<Shot> candidate(int64_t frames, const std::vector<Shot>& used) const;
    // The same search within `usable` (all footage when null): a moment outside it is not scored,
    // and a shot around one inside it is moved to lie wholly within its stretch where it fits.
    std::optional<Shot> candidate(int64_t frames, const std::vector<Shot>& used,
                                  const Stretches* usable) const;

    // Opens every file (keys "0", "1", … in the given order), enforces the 180.01 s total, then
    // analyses each source with `classifier`, calling `report` with "分析素材  n / total" before
    // each. A failing `report` ends indexing with its failure; a stop requested on `stop` ends it
    // with Cancelled. The new reel is built apart and replaces this one only when indexing
    // succeeds: on any failure this reel is left exactly as it was.
    //
    // Sources are analysed on up to `workers` threads at once (0: one per usable core), as many
    // as a memory budget allows; the reel, the order of the progress texts and the failure
    // raised are those of one worker. `report` is called on the calling thread only.
    void index(const std::vector<std::string>& files,
               const std::function<void(const std::string&)>& report,
               const analysis::ClassifierSettings& classifier = {}, std::stop_token stop = {},
               size_t workers = 0);
};

// Replaces shot `shot` of `plan` by the reel's best other footage of the same length, chosen
// with every shot of the plan counted as used; the new shot keeps the old one's caption and
// nothing else in the plan changes. Fails with "找不到同样时长的备用片段。请添加新素材再试。"
// when the reel has no such footage, and with a Failure naming the index when the plan has no
// shot `shot`.
Plan replaceShot(const Reel& reel, const Plan& plan, size_t shot);

// The sentence for a shot index that the plan does not have (also used for negative indices
// typed by a user): reel/sentences.h's.
using sentences::shotOutsidePlan;

}  // namespace lumo
