#pragma once
// The sentences of the service client and the stored session, in one place: the client's own
// refusals, the sentences the service's error codes stand for (the client's table maps each code
// to one of them), and the account's notes.
//
// Thread-safety: constants only.

namespace lumo::sentences {

// The client's own.
inline constexpr const char* kSamplesTooLarge = "采样过大，请减少素材后再试。";
inline constexpr const char* kNoServiceResult = "服务没有返回结果，当前版本已保留。";
inline constexpr const char* kBadServiceSetting =
    "服务地址设置无效：LUMO_SERVICE_URL 必须是以 https:// 开头、以 v1/ 结尾的地址。";
inline constexpr const char* kBadServicePath = "服务接口名称无效。";
inline constexpr const char* kBadSessionToken = "会话凭据无效，请重新登录。";
// Before the library's description, when the exchange itself fails.
inline constexpr const char* kCannotReachService = "无法与 Zephra 服务通信";
// The name of the service's reply in the data-format sentence (records/sentences.h).
inline constexpr const char* kServiceReply = "服务的回复";

// What the service's error codes say.
inline constexpr const char* kSessionExpired = "登录已过期，请重新登录。";
inline constexpr const char* kRegionClosed = "当前地区暂未开放 Zephra。可继续离线剪辑。";
inline constexpr const char* kVerifyEmailFirst = "请先完成邮箱验证。";
inline constexpr const char* kLoginRefused = "登录失败，请检查邮箱和密码。";
inline constexpr const char* kBadCode = "验证码错误或已过期。";
inline constexpr const char* kWeakPassword = "请使用强度更高的密码。";
inline constexpr const char* kTooManyRequests = "请求过于频繁，请稍后再试。";
inline constexpr const char* kAlreadySubmitted = "这个请求已经提交过了，请不要重复提交。";
inline constexpr const char* kRequestTooLarge =
    "请求超出了服务能接受的大小，请减少素材或关闭声音片段后再试。";

// The session.
inline constexpr const char* kNotASession = "登录失败";
inline constexpr const char* kCannotStoreSession = "无法保存会话，请检查钥匙串权限。";

// The account: after a successful sign-up and a successful e-mail code, and a login reply that
// holds no token.
inline constexpr const char* kCodeSentNote = "请查收邮箱验证码。";
inline constexpr const char* kConfirmedNote = "验证完成，请登录。";
inline constexpr const char* kNoTokenMessage = "未获取登录凭据。";

}  // namespace lumo::sentences
