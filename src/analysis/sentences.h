#pragma once
// The sentences of frame analysis, in one place: the pictures it cannot read or measure, and a
// user-supplied classifier model it cannot use.
//
// Thread-safety: constants and sentence makers only.

#include <string>

namespace lumo::sentences {

// The pictures.
inline constexpr const char* kCannotReadAnalysisFrame = "无法读取分析帧";
inline constexpr const char* kGreyAnalysisFailed = "灰度分析失败";
// Before the library's description, when analysing a source fails.
inline constexpr const char* kCannotAnalyse = "无法分析素材";

// A classifier model and its labels (`file` as the user named it, `why` the system's words).
inline std::string cannotReadLabels(const std::string& file, const std::string& why) {
    return "无法读取分类标签文件 " + file + "：" + why;
}
inline std::string labelsEmpty(const std::string& file) {
    return "分类标签文件为空：" + file + "。";
}
inline constexpr const char* kBadModelInputSize = "分类模型的输入尺寸无效。";
// Before the library's description.
inline std::string cannotReadModel(const std::string& file) {
    return "无法读取分类模型 " + file;
}
inline constexpr const char* kModelCannotProcess = "分类模型无法处理画面";
inline constexpr const char* kModelOutputsMismatch = "分类模型的输出数目与标签数目不符。";

}  // namespace lumo::sentences
