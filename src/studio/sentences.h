#pragma once
// Every sentence and label the Studio says in its own words, in one place. The engine's are the
// engine's (records/limits.h, reel/quality.h, music/beats.h, make/make.h's progress texts) and
// are passed on as they stand; the system's and the libraries' English descriptions are put in
// Chinese by the tables of messages.cpp. Each text is used exactly as it stands here.
//
// Thread-safety: constants only.

#include "make/sentences.h"
#include "media/sentences.h"
#include "records/sentences.h"

// The engine's sentences the Studio says too (kAnalysingMusic, kCannotComplete, kCannotWrite)
// come from its layers' catalogues above.
namespace lumo::sentences {

// The movie's name before the first import and after clear().
inline constexpr const char* kUntitled = "未命名影片";

// The first `busy` text of each job (a make's later ones are the engine's).
inline constexpr const char* kReadingMedia = "读取素材";    // add: the previews and the facts
inline constexpr const char* kPreparingMedia = "准备素材";  // make: until the engine reports

// add() while a version is on show.
inline constexpr const char* kAddFromSources = "请先切换到素材，再添加文件。";
// An add beyond the most files: limits::kTooManyFiles (%1), then in brackets the names of the
// first three files refused (%2, joined by kNameSeparator) followed by kMoreFiles when more were
// refused, else by a space (%3).
inline constexpr const char* kFilesRefused = "%1（%2%3没有导入）";
inline constexpr const char* kNameSeparator = "、";
inline constexpr const char* kMoreFiles = " 等 %1 个文件";  // %1: how many were refused

// Refused export destinations (export.h).
// One of the imported sources.
inline constexpr const char* kKeepSources = "请不要覆盖原素材";
// The version's own movie in the working directory.
inline constexpr const char* kKeepMovie = "不能把影片导出到它自己的缓存文件上，请换一个位置。";
// Anything else inside the working directory (another version's movie, a new name there): the
// working directory goes with the run.
inline constexpr const char* kKeepWorkdir = "不能把影片导出到临时缓存文件夹里，请换一个位置。";
// What an export's copy could not do, followed by the system's reason (messages.h).
inline constexpr const char* kCannotReadMovie = "无法读取版本影片";
inline constexpr const char* kCannotWriteDestination = kCannotWrite;

// Errors in our words (messages.h).
// An error number our table does not know (%1: the number).
inline constexpr const char* kSystemError = "系统错误 %1";
// Why a file cannot be read.
inline constexpr const char* kNoReadPermission = "没有读取权限";
inline constexpr const char* kNoSuchFile = "文件不存在";
inline constexpr const char* kIsFolder = "这是一个文件夹";

// The assistant's account (account.h): what failed without a description of its own, the
// sheet's titles and its buttons.
inline constexpr const char* kUnknownError = "未知错误";
inline constexpr const char* kConfirmTitle = "验证邮箱";
inline constexpr const char* kLoginTitle = "登录 Orvik 账户";
inline constexpr const char* kSignUpTitle = "注册 Orvik 账户";
inline constexpr const char* kWaitLabel = "请稍候…";
inline constexpr const char* kLoginLabel = "登录";
inline constexpr const char* kConfirmLabel = "验证";
inline constexpr const char* kSignUpLabel = "注册";
inline constexpr const char* kToSignUpLabel = "注册账户";
inline constexpr const char* kToLoginLabel = "返回登录";

}  // namespace lumo::sentences
