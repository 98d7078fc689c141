// The password check of the protected mode: each entry goes to the guard, which alone knows the
// password and counts the guesses; the programs never read a hash.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "auth_dialog.h"
#include "guard_channel.h"
#include "history_event.h"

namespace kairon {

inline constexpr int GUARD_PASSWORD_TIMEOUT_MS = 10'000;
inline constexpr const char* GUARD_UNREACHABLE_TEXT = "Kairon 保護サービスに接続できません。";

inline constexpr int GUARD_SAVE_TIMEOUT_MS = 5000;

// Nothing when the guard did what a request asked ({"ok":true}); otherwise why not: the guard's
// error, or GUARD_UNREACHABLE_TEXT with the channel's.
ErrorText guard_request_error(const Expected<std::string>& reply);

// The holiday file's text handed to the guard, which writes its own data folder's file when the
// strict reader takes it; nothing when it did, else why not (the reader's reason among them).
ErrorText save_holidays_through_guard(GuardChannel& guard, const std::string& text);

// "パスワードの入力が多すぎます。{n}秒後にもう一度お試しください。"
std::string password_wait_text(int seconds);

// The guard's answer to a check, as the dialog shows it: passed; "パスワードが違います。"; the wait;
// or, for no answer or one that cannot be read, GUARD_UNREACHABLE_TEXT.
AttemptOutcome guard_check_outcome(const Expected<std::string>& reply);

// The request lines for an entry (the entry itself is in them: the caller wipes them after
// sending): the plain check, and the monitor's extension and unlock, which the guard grants with
// the right password.
std::string guard_check_request(std::string_view entry, PasswordPlace where);
std::string guard_extend_request(std::string_view entry, int minutes);
std::string guard_unlock_request(std::string_view entry);

struct GuardAuthServices {
    AuthDialogs& dialogs;
    BackgroundTasks& tasks;
    std::shared_ptr<GuardChannel> guard;
};

// Asks for the password over `parent` until the guard says it is right (true), or the dialog is
// cancelled or closed (false). Each entry goes in the request that `request_for` makes of it (the
// caller's, such as an extension, which the guard grants with the right password); each runs off
// the event loop.
using GuardRequestFor = std::function<std::string(std::string_view entry)>;
bool show_guard_auth_dialog(const GuardAuthServices& services, GuardRequestFor request_for, const DialogOwner* parent,
                            const std::string& message = DEFAULT_AUTH_MESSAGE);
// The same with the plain check of the password.
bool show_guard_auth_dialog(const GuardAuthServices& services, PasswordPlace where, const DialogOwner* parent,
                            const std::string& message = DEFAULT_AUTH_MESSAGE);

}  // namespace kairon
