#pragma once
// The sentences of the media layer, in one place (the layers above use them where they refuse
// the same thing: a destination that is taken, a picture that cannot be allocated, a range of
// sound outside its file).
//
// Thread-safety: constants only.

namespace lumo::sentences {

// A new file: something is at its place already (never replaced), or it cannot be written
// (before the system's description).
inline constexpr const char* kDestinationExists = "目标文件已存在";
inline constexpr const char* kCannotWrite = "无法写入目标文件";

// A picture buffer (or its scaler) that cannot be had.
inline constexpr const char* kCannotAllocatePicture = "无法分配画面";

// A range of sound to read that does not lie within its file.
inline constexpr const char* kBadSoundRange = "音频区间错误";

// The MP4 writer.
inline constexpr const char* kNoSoundFormat = "音频格式不可用";
inline constexpr const char* kCannotAllocateSound = "音频分配失败";
inline constexpr const char* kBadSoundChunk = "音频包无效";
inline constexpr const char* kCannotWriteH264 = "系统无法写入 H.264";
inline constexpr const char* kCannotWriteAac = "系统无法写入 AAC，请检查原生编码权限";

}  // namespace lumo::sentences
