#include "restriction_actions.h"

namespace kairon {

std::string action_word(const std::string& action_type) {
    if (action_type == ACTION_LOCK) return "PCをロック";
    if (action_type == ACTION_SLEEP) return "スリープ";
    if (action_type == ACTION_SHUTDOWN) return "シャットダウン";
    return "アクション";
}

void execute_lock_action(const std::string& action_type, SystemActions* actions, Console& console,
                         MessageBoxes& message_boxes, const Window* owner) {
    if (actions == nullptr) {
        console.print_line("Non-Windows system. Skipping action: " + action_type);
        return;
    }
    auto show_error = [&](const std::string& text) {
        message_boxes.show_message(owner, MessageKind::error, "エラー", text);
    };
    if (action_type == ACTION_LOCK) {
        if (!actions->can_lock()) {
            show_error("PCロック機能は利用できません。");
            return;
        }
        console.print_line("Executing LockWorkStation");
        actions->lock_workstation();
    } else if (action_type == ACTION_SLEEP) {
        console.print_line("Executing System Sleep");
        if (const ActionError error = actions->sleep()) show_error("スリープの実行に失敗しました: " + *error);
    } else if (action_type == ACTION_SHUTDOWN) {
        console.print_line("Executing System Shutdown");
        if (const ActionError error = actions->shutdown()) show_error("シャットダウンの実行に失敗しました: " + *error);
    } else {
        console.print_line("Unknown action type: " + action_type);
    }
}

}  // namespace kairon
