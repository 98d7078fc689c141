#include "test_countdown.h"

#include "restriction_actions.h"

namespace kairon {

TestCountdown::TestCountdown(const EditableSettings& settings, const TestCountdownServices& services)
    : settings_(settings),
      services_(services),
      last_check_time_(services.countdown.clock.now()),
      countdown_(services.countdown, *this) {}

void TestCountdown::start_test_countdown() {
    if (countdown_.is_countdown_active()) return warn("既にカウントダウンが進行中です。");
    // An emptied field holds no length to count from: the test waits for one.
    const auto seconds = read_whole_number(settings_.countdown_seconds.get());
    if (!seconds) return warn("カウントダウン秒数を1〜99の数字で入力してください。");
    const std::string action_type = settings_.action_type.get();
    last_check_time_ = services_.countdown.clock.now();
    services_.screen.hide_main_window();
    CountdownButtons buttons;
    buttons.stop = [this] { cancel_countdown(); };
    countdown_.lock_countdown_window(CountdownOpening{true, action_type, *seconds < 1 ? 1 : *seconds, buttons});
}

void TestCountdown::cancel_countdown() {
    if (!countdown_.is_countdown_active()) return;
    // The closed window lives on until its button's handler, this one, has returned.
    countdown_.close();
    services_.screen.show_main_window();
    services_.messages.show_message(nullptr, MessageKind::information, "中断", "カウントダウンを中止しました。");
}

// As the monitor records its actions: done, just before the system is asked, and a failure as a
// line of its own. An action that was not asked of the system (an unknown type) is not recorded.
void TestCountdown::execute_lock_action() {
    const std::string action_type = settings_.action_type.get();
    const std::optional<HistoryAction> action = history_action_from_type(action_type);
    const ActionOutcome outcome =
        carry_out_action(action_type, services_.system_actions, services_.countdown.console, [&] {
            if (action) services_.history.append(history::TestCountdown{*action, true});
        });
    if (action && outcome.attempted && outcome.error) services_.history.append(history::TestCountdown{*action, false});
    if (outcome.message) {
        services_.messages.show_message(countdown_.lock_window(), MessageKind::error, ACTION_ERROR_TITLE, *outcome.message);
    }
}

void TestCountdown::countdown_time_skipped(double) { services_.screen.show_main_window(); }

void TestCountdown::countdown_reached_zero() {
    execute_lock_action();
    countdown_.close();
    services_.screen.show_main_window();
}

void TestCountdown::warn(const char* text) {
    services_.messages.show_message(nullptr, MessageKind::warning, "警告", text);
}

}  // namespace kairon
