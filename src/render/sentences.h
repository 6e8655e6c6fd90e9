#pragma once
// The sentences of the render layer, in one place: the plan's and the shots' refusals, the
// caption's, and the failures of making, encoding and checking a movie. (A destination that is
// taken and a picture that cannot be allocated are media's: media/sentences.h.)
//
// Thread-safety: constants only.

namespace lumo::sentences {

// The plan and its shots.
inline constexpr const char* kBadShots = "无效分镜";
inline constexpr const char* kBadShotValues = "镜头参数无效";
inline constexpr const char* kSourceFrameMissing = "源片缺帧";

// A caption that cannot be drawn whatever its length.
inline constexpr const char* kCaptionControl = "字幕不能包含换行、制表符等控制字符。";
inline constexpr const char* kCaptionEncoding = "字幕不是有效的 UTF-8 文字。";
inline constexpr const char* kCannotDrawCaption = "无法绘制字幕";
inline constexpr const char* kCaptionFailed = "字幕渲染失败";

// Making the movie.
inline constexpr const char* kCannotDecodeVideo = "视频解码失败";
inline constexpr const char* kCannotCreateMp4 = "无法创建 MP4";
inline constexpr const char* kVideoEncodingFailed = "视频编码失败";
inline constexpr const char* kSoundTrackMissing = "音轨未写入";
inline constexpr const char* kCannotFinishEncoding = "无法完成编码";
inline constexpr const char* kCannotCheckMovie = "无法检验成片";
inline constexpr const char* kMovieCheckFailed = "成片检验失败";

// The sound writer.
inline constexpr const char* kEncodingStopped = "编码已停止";
inline constexpr const char* kEncodingTimedOut = "编码超时";
inline constexpr const char* kCannotWriteSamples = "音频样本写入失败";
inline constexpr const char* kSoundEncodingFailed = "音频编码失败";

}  // namespace lumo::sentences
