#pragma once
// The filling pass of the automatic cut, on its own so that it can be exercised directly.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/records.h"
#include "reel/reel.h"

namespace lumo {

// Grows `shots` (already in source order; every asset must have an entry in `infos`) by up to
// `remaining` frames in total: a video shot first forward into the free footage up to the next
// shot of its source or the source's end, then backward down to the end of the previous one or
// the source's start; photos share what is left in integer portions, the last taking the rest.
// Shots reached once nothing remains are left as they are. Every shot it reaches loses its
// caption. Returns the frames still remaining (0 when the total came out exact).
int64_t fillShots(std::vector<Shot>& shots, int64_t remaining,
                  const std::map<std::string, Info>& infos);
// The same, a video shot growing only within the stretch of `usable` that holds it (as the
// guarded search chose it; reel.h).
int64_t fillShots(std::vector<Shot>& shots, int64_t remaining,
                  const std::map<std::string, Info>& infos, const Stretches* usable);

}  // namespace lumo
