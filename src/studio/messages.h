#pragma once
// The sentences the window shows for errors, in Simplified Chinese only.
//
// The engine's own sentences are kept as they stand. What comes from the system — a file that is
// missing, unreadable or a folder, a disk that is full — is said in our own words: the C
// library's and FFmpeg's English descriptions are mapped to Chinese ones, and an English
// description we do not know is left out rather than shown (the sentence before it still says
// what could not be done).
//
// Thread-safety: pure functions (fileCause looks at the file system).

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace lumo {

// Why the file at `path` (its bytes) cannot be read, in our words — "文件不存在", "没有读取权限",
// "这是一个文件夹" … — or "" when it opens for reading as a file.
QString fileCause(const std::string& path);

// Our words for an error number (errno); "" for 0. Unknown numbers: "系统错误 N".
QString errnoText(int number);

// A library's or the system's English description in Chinese, when it is one we know (every
// errno description of the C library, FFmpeg's own error texts); nullopt otherwise.
std::optional<QString> chineseDescription(const std::string& description);

// The text a user is shown for a caught error (failureText, records/errors.h), with the mapping
// above; "" for Cancelled. With more than one input (`inputs`) the sentence names its file, as
// failureText does; when the file itself cannot be read it names it always and says why in
// brackets: "山路.mp4：无法读取视频轨（文件不存在）".
QString errorText(const std::exception& error, size_t inputs = 1);

}  // namespace lumo
