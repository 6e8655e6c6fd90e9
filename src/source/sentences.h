#pragma once
// The sentences of the source layer, in one place: the refusals of opening a source, of sampling
// and of reading its sound, and of the shot ↔ source contract (source/sources.h).
//
// Thread-safety: constants only.

namespace lumo::sentences {

// Opening a source.
inline constexpr const char* kNoVideoTrack = "无法读取视频轨";
inline constexpr const char* kVideoTooLong = "视频长度须在三分钟内";
inline constexpr const char* kBadMediaSize = "素材尺寸无效";
// Before the system's description, when a file named as a photo cannot be opened at all.
inline constexpr const char* kCannotOpenPhoto = "无法打开照片文件";
inline constexpr const char* kPhotoChanged = "照片文件已被更改或无法再读取。";

// What a user is told, before the library's own description, when a source's pictures or sound
// cannot be decoded.
inline constexpr const char* kCannotReadPictures = "无法读取视频画面";
inline constexpr const char* kCannotReadSound = "无法读取视频的声音";

// Sampling and thumbnails.
inline constexpr const char* kTimeOutsideVideo = "时间超出视频";
inline constexpr const char* kBadSampleRange = "无效采样范围";
inline constexpr const char* kCannotCompressFrame = "帧压缩失败";
inline constexpr const char* kCannotMakeThumbnail = "无法生成缩略图";

// Sound.
inline constexpr const char* kCannotStartSound = "无法启动音频读取";

// A shot and its source.
inline constexpr const char* kNoSuchSource = "素材不存在";
inline constexpr const char* kSourceTooShort = "源片长度不足";

}  // namespace lumo::sentences
