#pragma once
// Every limit a user meets, in one place: the command line, the Studio and the window (which gets
// them from the Studio's `limits`) all read them from here, never from a copy of their own.
//
// Thread-safety: constants only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/ratio.h"

namespace lumo::limits {

// The most media files one collection may hold, and the sentence that refuses more.
inline constexpr size_t kMostFiles = 20;
inline constexpr const char* kTooManyFiles = "最多导入 20 个文件";

// The longest video a collection takes, and the longest all its videos may be together: 180 s,
// with a hundredth of a second for containers that round their duration up.
inline constexpr int64_t kVideoSeconds = 180;
inline constexpr double kLongestVideoSeconds = 180.01;
inline constexpr double kLongestTotalSeconds = 180.01;

// The limits of a collection as the window states them before anything is imported.
inline constexpr const char* kCollectionLimits = "最多 20 个素材   ·   视频合计 3 分钟以内";

// The lengths of the automatic cut a user may choose, in seconds: 15 to 45 in steps of 5.
inline constexpr int64_t kShortestLength = 15;
inline constexpr int64_t kLongestLength = 45;
inline constexpr int64_t kLengthStep = 5;
inline constexpr int64_t kDefaultLength = 15;

// A caption: at most 24 user-perceived characters.
inline constexpr int64_t kMostCaptionCharacters = 24;
inline constexpr const char* kCaptionTooLong = "字幕最多 24 个字符";

// A brief for the cloud assistant: at most 600 Unicode scalars.
inline constexpr int64_t kLongestBrief = 600;

// The rhythms of the automatic cut by their number (0, 1, 2) and the frame ratios.
inline constexpr std::array<std::string_view, 3> kRhythms = {"舒缓", "自然", "紧凑"};
inline constexpr int64_t kDefaultRhythm = 1;
inline constexpr std::array<std::string_view, kRatioForms.size()> kRatios = [] {
    std::array<std::string_view, kRatioForms.size()> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = kRatioForms[i].name;
    return names;
}();

// The longest music a movie may be cut to, in seconds (ten minutes, with a hundredth for
// containers that round up): a plan's music start lies within it.
inline constexpr double kLongestMusicSeconds = 600.01;

// The file name extensions the open panel and the file drop offer (lower case, with the dot):
// MPEG-4 and QuickTime movies, JPEG, PNG and HEIC/HEIF pictures. A file is opened by what it is,
// so this list only decides what is offered.
inline constexpr std::array<std::string_view, 3> kVideoExtensions = {".mp4", ".m4v", ".mov"};
inline constexpr std::array<std::string_view, 5> kPhotoExtensions = {".jpg", ".jpeg", ".png",
                                                                       ".heic", ".heif"};

}  // namespace lumo::limits
