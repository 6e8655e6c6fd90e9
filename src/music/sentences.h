#pragma once
// The sentences of the music layer, in one place.
//
// Thread-safety: constants only.

namespace lumo::sentences {

// A music file that cannot be read, is too long or too large.
inline constexpr const char* kCannotReadMusic = "无法读取音乐文件";
inline constexpr const char* kMusicTooLong = "音乐长度须在十分钟内";
inline constexpr const char* kMusicTooLarge = "音乐文件过大";

// A music file with nothing audible in it, and music whose beat is too weak to cut on (laid
// under a cut made without it).
inline constexpr const char* kSilentMusic = "音乐文件没有声音";
inline constexpr const char* kUnsteadyBeat = "这段音乐的节拍不明显，已按原节奏剪辑";

}  // namespace lumo::sentences
