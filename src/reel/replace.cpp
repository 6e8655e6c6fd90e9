// Replacing one shot of a finished plan by other footage of the same length.

#include "reel/reel.h"
#include "reel/sentences.h"

namespace lumo {

Plan replaceShot(const Reel& reel, const Plan& plan, size_t shot) {
    check(shot < plan.shots.size(), shotOutsidePlan(std::to_string(shot), plan.shots.size()));
    // Every shot of the plan counts as used, the one being replaced too, so the new shot is
    // always different footage.
    std::optional<Shot> found = reel.candidate(plan.shots[shot].frames, plan.shots);
    check(found.has_value(), sentences::kNoSpareFootage);
    Plan replaced = plan;
    found->caption = plan.shots[shot].caption;
    replaced.shots[shot] = std::move(*found);
    return replaced;
}

}  // namespace lumo
