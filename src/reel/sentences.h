#pragma once
// The sentences of the reel, in one place: indexing, the reel file's data-format details (the
// pieces json::fail puts after the place; records/sentences.h has the common ones), the cut and
// the replacement. (The quality guard's sentences stand with it, in reel/quality.h.)
//
// Thread-safety: constants and sentence makers only.

#include <cstddef>
#include <string>

namespace lumo::sentences {

// Indexing.
inline constexpr const char* kTotalTooLong = "视频总时长请控制在 3 分钟内";
// "分析素材  n / total" before source n (from 1) of `total` is analysed.
inline std::string analysingSource(size_t n, size_t total) {
    return "分析素材  " + std::to_string(n) + " / " + std::to_string(total);
}

// The reel file: what is wrong with a source's facts or observations. `low` to `high` are
// written as the file would need them.
inline std::string shouldLieBetween(const std::string& low, const std::string& high) {
    return " 应在 " + low + " 到 " + high + " 之间";
}
inline constexpr const char* kOfTheSource = "（素材的时长）";  // after the range of a time
inline constexpr const char* kPhotoHasNoLength = " 应为 0（照片）";
inline constexpr const char* kPhotoHasNoSound = " 应为 false（照片）";
inline std::string shouldBePositiveUpTo(const std::string& most) {
    return " 应大于 0 且不超过 " + most;
}
inline constexpr const char* kShouldNotBeNegative = " 应为非负数";
inline std::string sourceWithoutFacts(const std::string& key) {
    return "素材 " + key + " 缺少基本信息，无法写入素材索引。";
}

// The cut.
inline constexpr const char* kNotEnoughFootage =
    "可用片段不足。请缩短成片时长或再加一些视频、照片。";
inline constexpr const char* kBadRhythm = "节奏只能是 0（舒缓）、1（自然）或 2（紧凑）。";
inline std::string keyNotDecimal(const std::string& key) {
    return "素材编号“" + key + "”不是十进制整数。";
}

// The replacement.
inline std::string shotOutsidePlan(const std::string& index, size_t shots) {
    return "成片中没有编号为 " + index + " 的镜头（共 " + std::to_string(shots) +
           " 个镜头，编号从 0 开始）。";
}
inline constexpr const char* kNoSpareFootage = "找不到同样时长的备用片段。请添加新素材再试。";

// The footage guard's: said when it had to take some poor footage, and its refusal of a reel
// written without the quality measures.
inline constexpr const char* kPoorFootageUsed = "可用的清晰画面不够，已用上部分较差的片段";
inline constexpr const char* kNoQualityMeasures =
    "素材索引中没有画面质量的数据（它由旧版本写成），无法避开废片。请重新运行 lumo index 生成索引，或直接给出素材文件。";
}  // namespace lumo::sentences
