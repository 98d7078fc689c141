// The test countdown of the basic tab: the countdown that the monitor would show, with the
// action carried out at zero without any rule test, stopped without a password.
#pragma once

#include "countdown.h"
#include "editable_settings.h"
#include "history_file.h"
#include "ports.h"
#include "system_actions.h"
#include "ui_ports.h"

namespace kairon {

class TestCountdownScreen {
public:
    virtual ~TestCountdownScreen() = default;
    // The main window is hidden while a test runs.
    virtual void hide_main_window() = 0;
    virtual void show_main_window() = 0;
};

struct TestCountdownServices {
    CountdownServices countdown;
    MessageBoxes& messages;
    TestCountdownScreen& screen;
    SystemActions* system_actions;  // null on a platform other than Windows
    HistoryWriter& history;
};

class TestCountdown final : private CountdownHost {
public:
    // The test counts the seconds and carries out the action of `settings` as they stand, saved or not.
    TestCountdown(const EditableSettings& settings, const TestCountdownServices& services);
    TestCountdown(const TestCountdown&) = delete;
    TestCountdown& operator=(const TestCountdown&) = delete;

    // "テストカウントダウン開始".
    void start_test_countdown();
    // "カウントダウン中止": no password is asked.
    void cancel_countdown();
    // The action at the test's zero, recorded in the history as test_countdown.
    void execute_lock_action();

    bool is_countdown_active() const { return countdown_.is_countdown_active(); }
    const CountdownWindow* lock_window() const { return countdown_.lock_window(); }

private:
    LocalDateTime last_check_time() const override { return last_check_time_; }
    void set_last_check_time(const LocalDateTime& time) override { last_check_time_ = time; }
    void countdown_time_skipped(double seconds) override;
    void countdown_reached_zero() override;
    void warn(const char* text);

    const EditableSettings& settings_;
    TestCountdownServices services_;
    LocalDateTime last_check_time_;
    Countdown countdown_;
};

}  // namespace kairon
