#pragma once
// The progress texts of the make pipeline, in one place: both faces show them as they stand.
//
// Thread-safety: constants only.

#include <cstdint>
#include <string>

namespace lumo::sentences {

inline constexpr const char* kPreparing = "准备素材";
inline constexpr const char* kAnalysingMusic = "分析音乐";
inline constexpr const char* kComposing = "合成影片";
inline constexpr const char* kCheckingMovie = "检查成片";

// "合成影片  P%": the render `percent` done.
inline std::string composingPercent(int64_t percent) {
    return std::string(kComposing) + "  " + std::to_string(percent) + "%";
}

}  // namespace lumo::sentences
