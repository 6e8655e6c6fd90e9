#pragma once
// The sentences of the cloud assistant, in one place: its progress texts, the refusals of a job
// and the rules a proposed plan must keep (checked in verify's order).
//
// Thread-safety: constants only.

#include <cstdint>
#include <string>

namespace lumo::sentences {

// Progress: a first cut, and a change of one shot (`shot` counted from 1).
inline constexpr const char* kCloudCutting = "Zephra 正在选镜";
inline std::string cloudChangingShot(int64_t shot) {
    return "Zephra 正在修改镜头 " + std::to_string(shot);
}

// The job.
inline constexpr const char* kCloudTooMuchFootage =
    "Zephra 最多支持 3 分钟的素材，请减少素材后再试。";
inline constexpr const char* kSourceUnavailable = "素材不可用";
inline constexpr const char* kSignInFirst = "请先登录 Orvik。";
inline constexpr const char* kNoPlanReturned = "未返回可用分镜。";
inline constexpr const char* kCloudShotOutsideSource = "云端镜头超出素材范围。";

// The proposed plan, rule by rule.
inline constexpr const char* kCloudBadRatioOrShots = "Zephra 画幅或镜头数无效";
inline constexpr const char* kCloudShotOutOfBounds = "Zephra 镜头参数越界";
inline constexpr const char* kCloudChangedLength = "Zephra 改变了成片时长";
inline constexpr const char* kCloudChangedStructure = "Zephra 改变了分镜结构";
inline constexpr const char* kCloudChangedShotLength = "Zephra 改变了镜头时长";
inline constexpr const char* kCloudChangedOutsideTarget = "Zephra 未按指定范围修改";

}  // namespace lumo::sentences
