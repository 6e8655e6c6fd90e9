#pragma once
// The sentences of the `lumo` command itself, in one place (the engine's refusals come from the
// engine's catalogues, printed as they stand).
//
// Thread-safety: constants only.

namespace lumo::sentences {

// `lumo account`: the prompts, and what it says after logging in and out and when asked.
inline constexpr const char* kPasswordPrompt = "密码：";
inline constexpr const char* kCodePrompt = "邮箱验证码：";
inline constexpr const char* kSignedIn = "已登录。";
inline constexpr const char* kSignedOut = "已退出登录。";
inline constexpr const char* kNotSignedIn = "未登录。";

// What a failure says when it has no sentence of its own to show.
inline constexpr const char* kCannotCompleteSentence = "无法完成操作。";

}  // namespace lumo::sentences
