#pragma once
// The sentences of the records layer, in one place: every face shows them exactly as they stand
// here. The pieces of the data-format sentence are put together by json::fail ("数据格式错误：" +
// the place + what is wrong + "。"); the other layers that read JSON (the reel file, the service's
// replies) use the same pieces.
//
// Thread-safety: constants only.

namespace lumo::sentences {

// A movie length or ratio the system cannot make; an unknown ratio fails with it.
inline constexpr const char* kBadLengthOrRatio = "片长或画幅无效";

// The mixes' names (Mix: original, balanced, music), as a user chooses them.
inline constexpr const char* kMixOriginal = "原声";
inline constexpr const char* kMixBalanced = "平衡";
inline constexpr const char* kMixMusic = "音乐";

// failureText: what could not be done when nobody said, and memory running out.
inline constexpr const char* kCannotComplete = "无法完成操作";
inline constexpr const char* kOutOfMemory = "内存不足，无法完成操作。";

// JSON read from outside: the start of the sentence, and what is wrong at the place it names.
inline constexpr const char* kBadData = "数据格式错误：";
inline constexpr const char* kShouldBeObject = " 应为对象";
inline constexpr const char* kMissing = " 缺少 ";  // then the key, in double quotes
inline constexpr const char* kMustNotBeNull = " 不能为 null";
inline constexpr const char* kBeyondInt64 = " 超出 64 位整数范围";
inline constexpr const char* kShouldBeInteger = " 应为整数";
inline constexpr const char* kShouldBeNumber = " 应为数字";
inline constexpr const char* kShouldBeBool = " 应为 true 或 false";
inline constexpr const char* kShouldBeString = " 应为字符串";
inline constexpr const char* kShouldBeArray = " 应为数组";
inline constexpr const char* kShouldBe = " 应为 ";  // then the one value, in double quotes
inline constexpr const char* kOrEmpty = " 或空";
inline constexpr const char* kOutsideMusic = "不在音乐之内";
inline constexpr const char* kNotAMix = "不是原声、平衡或音乐";
// After the name of what was read.
inline constexpr const char* kNotJson = " 不是有效的 JSON。";
// Then the path, "：" and the system's description.
inline constexpr const char* kCannotReadFile = "无法读取文件 ";

}  // namespace lumo::sentences
