// The password check that guards the manager's start and password change and the monitor's
// extension and unlock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "crypto.h"
#include "password_store.h"
#include "ports.h"
#include "secret.h"
#include "ui_ports.h"

namespace kairon {

inline constexpr const char* AUTH_DIALOG_TITLE = "パスワード認証";
inline constexpr const char* DEFAULT_AUTH_MESSAGE = "設定を変更するにはパスワードを入力してください。";
inline constexpr const char* WRONG_PASSWORD_TEXT = "パスワードが違います。";

// What one attempt came to: whether it passed, and when not, the line shown under the entry.
struct AttemptOutcome {
    AttemptOutcome(bool passed_check = false, std::string refused = WRONG_PASSWORD_TEXT)  // NOLINT: a bool converts
        : passed(passed_check), refusal(std::move(refused)) {}
    bool passed;
    std::string refusal;
};

// One attempt: checks the entry off the event loop's thread and then calls `done` on it, in a
// later turn of whichever loop runs, with what it came to. The entry is wiped once its hash has
// been computed.
using PasswordAttempt =
    std::function<void(std::shared_ptr<SecretText> entry, std::function<void(AttemptOutcome outcome)> done)>;

class AuthDialogs {
public:
    virtual ~AuthDialogs() = default;
    // Shows the dialog over `parent` and waits, modally, until an entry passes `attempt` (true),
    // or the dialog is cancelled or closed, also by the closing of its parent (false). While an
    // attempt runs, the entry and the buttons are disabled and further attempts are dropped.
    virtual bool run_auth_dialog(const DialogOwner* parent, const std::string& message, const PasswordAttempt& attempt) = 0;
};

struct AuthServices {
    AuthDialogs& dialogs;
    BackgroundTasks& tasks;
    // Shared with the checks, which may finish after the dialog has gone.
    std::shared_ptr<Crypto> crypto;
    PasswordStore& store;
    Console& console;
};

// True at once when no password is set; otherwise asks for it. The slow hash of each entry runs
// off the event loop, so that timers (the countdown behind the dialog) keep firing. When an
// unsalted value of an earlier version verifies, it is replaced at once, in the store and in
// `password_hash`, by the salted form of the same password. `on_refused` is called at each entry
// that the check refuses, also when the answer comes after the dialog has closed: it must outlive
// the background tasks' completions (the application objects do, since their loop has ended
// before they go).
bool show_auth_dialog(const AuthServices& services, std::string& password_hash, const DialogOwner* parent,
                      const std::string& message = DEFAULT_AUTH_MESSAGE, std::function<void()> on_refused = {});

}  // namespace kairon
