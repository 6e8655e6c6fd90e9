#pragma once
// The account actions with the remote editing service: sign-up, the e-mail code, login and
// logout. Each sends exactly what the service expects through `post` and, for login and logout,
// updates the stored session. Failures are the Failure sentences of `post` and of the stored
// session (plus the one below for a login reply without a token), or a library error.
//
// Thread-safety: like post — any thread; each call blocks until the service has answered.

#include <string>

#include "service/client.h"
#include "service/sentences.h"

namespace lumo::LumoAPI {

// Shown after a successful sign-up and a successful e-mail code; a login reply that holds no
// token (service/sentences.h).
using sentences::kCodeSentNote;
using sentences::kConfirmedNote;
using sentences::kNoTokenMessage;

// `text` without Unicode white space (new lines included) at both ends; how the e-mail is sent.
std::string trimmed(const std::string& text);

// "signup" with {"email", "password"}; the e-mail is trimmed, the password sent exactly.
void signup(const std::string& email, const std::string& password,
            const CancelCheck& cancelled = {});

// "confirm" with {"email", "code"}; the e-mail is trimmed, the code sent exactly.
void confirm(const std::string& email, const std::string& code, const CancelCheck& cancelled = {});

// "login" with {"email", "password"}; stores the token of the reply as the session.
void login(const std::string& email, const std::string& password,
           const CancelCheck& cancelled = {});

// With a stored session: "logout" with {} and its token, then forgets it. Without one: sends
// nothing. A failed request leaves the stored session as `post` left it.
void logout(const CancelCheck& cancelled = {});

}  // namespace lumo::LumoAPI
