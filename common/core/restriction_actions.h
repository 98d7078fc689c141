// Locking, sleeping and shutting down, as the action type in the settings asks.
#pragma once

#include <functional>
#include <string>

#include "errors.h"
#include "ports.h"
#include "system_actions.h"
#include "ui_ports.h"

namespace kairon {

inline constexpr const char* ACTION_LOCK = "lock";
inline constexpr const char* ACTION_SLEEP = "sleep";
inline constexpr const char* ACTION_SHUTDOWN = "shutdown";

// The word the countdown window shows before "まで残り:"; "アクション" for an unknown type.
std::string action_word(const std::string& action_type);

// What carrying out the action came to.
struct ActionOutcome {
    // Whether one of the three actions was asked of the system: false for an unknown type and on a
    // platform other than Windows.
    bool attempted = false;
    // The failure's own text (the system's message), when the action failed.
    ErrorText error;
    // The text of the error message box ("エラー") when the action failed.
    ErrorText message;
};

// Carries out the action. `actions` is null on a platform other than Windows. `on_call` runs just
// before the system is asked, so that what it records bears the time the action began: a sleep
// returns only after the PC wakes, a shutdown perhaps never.
ActionOutcome carry_out_action(const std::string& action_type, SystemActions* actions, Console& console,
                               const std::function<void()>& on_call = {});

// The same, with only the text of the error message box when the action failed.
ErrorText carry_out_lock_action(const std::string& action_type, SystemActions* actions, Console& console);

// The same, with the error message modal over `owner` and dismissed before this returns.
void execute_lock_action(const std::string& action_type, SystemActions* actions, Console& console,
                         MessageBoxes& message_boxes, const DialogOwner* owner);

inline constexpr const char* ACTION_ERROR_TITLE = "エラー";

}  // namespace kairon
