// Replacing one shot of a finished plan by other footage of the same length.

#include "reel/reel.h"

namespace lumo {

std::string shotOutsidePlan(const std::string& index, size_t shots) {
    return "成片中没有编号为 " + index + " 的镜头（共 " + std::to_string(shots) +
           " 个镜头，编号从 0 开始）。";
}

Plan replaceShot(const Reel& reel, const Plan& plan, size_t shot) {
    check(shot < plan.shots.size(), shotOutsidePlan(std::to_string(shot), plan.shots.size()));
    // Every shot of the plan counts as used, the one being replaced too, so the new shot is
    // always different footage.
    std::optional<Shot> found = reel.candidate(plan.shots[shot].frames, plan.shots);
    check(found.has_value(), "找不到同样时长的备用片段。请添加新素材再试。");
    Plan replaced = plan;
    found->caption = plan.shots[shot].caption;
    replaced.shots[shot] = std::move(*found);
    return replaced;
}

}  // namespace lumo
