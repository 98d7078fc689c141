/*
 * Turns an action type text into one call on SystemActions and reports the result as an
 * ActionOutcome. The two lock-action functions narrow that outcome: one keeps only the message,
 * the other shows it in a box. A null `actions` or an unknown type leaves a console line and an
 * empty outcome, so no box appears.
 */
#include "restriction_actions.h"

namespace kairon {

std::string action_word(const std::string& action_type) {
    if (action_type == ACTION_LOCK) return "PCをロック";
    if (action_type == ACTION_SLEEP) return "スリープ";
    if (action_type == ACTION_SHUTDOWN) return "シャットダウン";
    return "アクション";
}

ActionOutcome carry_out_action(const std::string& action_type, SystemActions* actions, Console& console,
                               const std::function<void()>& on_call) {
    if (actions == nullptr) {
        console.print_line("Non-Windows system. Skipping action: " + action_type);
        return {};
    }
    const auto failed = [](const std::string& error, std::string message) {
        return ActionOutcome{true, error, std::move(message)};
    };
    const auto calling = [&] {
        // The default `on_call` is empty, and calling an empty std::function would throw.
        if (on_call) on_call();
    };
    if (action_type == ACTION_LOCK) {
        // Returns before `calling()`, so `on_call` has not run although the outcome says
        // attempted.
        if (!actions->can_lock()) return failed("PCロック機能は利用できません。", "PCロック機能は利用できません。");
        console.print_line("Executing LockWorkStation");
        calling();
        actions->lock_workstation();
    } else if (action_type == ACTION_SLEEP) {
        console.print_line("Executing System Sleep");
        calling();
        // `error` keeps the bare system text, while `message` puts a Japanese sentence in front of
        // it for the message box.
        if (const ErrorText error = actions->sleep()) return failed(*error, "スリープの実行に失敗しました: " + *error);
    } else if (action_type == ACTION_SHUTDOWN) {
        console.print_line("Executing System Shutdown");
        calling();
        if (const ErrorText error = actions->shutdown()) return failed(*error, "シャットダウンの実行に失敗しました: " + *error);
    } else {
        console.print_line("Unknown action type: " + action_type);
        return {};
    }
    return ActionOutcome{true, std::nullopt, std::nullopt};
}

ErrorText carry_out_lock_action(const std::string& action_type, SystemActions* actions, Console& console) {
    return carry_out_action(action_type, actions, console).message;
}

void execute_lock_action(const std::string& action_type, SystemActions* actions, Console& console,
                         MessageBoxes& message_boxes, const DialogOwner* owner) {
    if (const ErrorText error = carry_out_lock_action(action_type, actions, console)) {
        message_boxes.show_message(owner, MessageKind::error, ACTION_ERROR_TITLE, *error);
    }
}

}  // namespace kairon
