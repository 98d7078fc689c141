// The password check that guards the manager's start and password change and the monitor's
// extension and unlock.
#pragma once

#include <functional>
#include <string>

#include "crypto.h"
#include "ui_ports.h"

namespace kairon {

inline constexpr const char* AUTH_DIALOG_TITLE = "パスワード認証";
inline constexpr const char* DEFAULT_AUTH_MESSAGE = "設定を変更するにはパスワードを入力してください。";
inline constexpr const char* WRONG_PASSWORD_TEXT = "パスワードが違います。";

class AuthDialogs {
public:
    virtual ~AuthDialogs() = default;
    // Shows the dialog over `parent` and waits, modally, until an entry passes `attempt`
    // (true), or the dialog is cancelled or closed, also by the closing of its parent (false).
    virtual bool run_auth_dialog(const Window* parent, const std::string& message,
                                 const std::function<bool(const std::string& entry)>& attempt) = 0;
};

// True at once when no password is set; otherwise asks for it.
bool show_auth_dialog(AuthDialogs& dialogs, Crypto& crypto, const std::string& password_hash, const Window* parent,
                      const std::string& message = DEFAULT_AUTH_MESSAGE);

}  // namespace kairon
