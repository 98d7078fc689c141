// The monitor: reads the settings and holidays every few seconds, opens the countdown when a
// rule is in force, and carries out the restriction at its end. Window code only draws and
// forwards events; every decision is made here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth_dialog.h"
#include "calendar.h"
#include "countdown.h"
#include "crypto.h"
#include "guard_channel.h"
#include "guard_history_storage.h"
#include "guard_link.h"
#include "holidays.h"
#include "input_file.h"
#include "local_time.h"
#include "monitor_history.h"
#include "password_store.h"
#include "ports.h"
#include "process_launcher.h"
#include "restriction_actions.h"
#include "settings.h"
#include "system_actions.h"
#include "ui_ports.h"

namespace kairon {

inline constexpr const char* APP_NAME = "KaironApp";
// The monitor's single-instance mutex (the manager's is MANAGER_MUTEX_NAME).
inline constexpr const wchar_t* MUTEX_NAME = L"Global\\KaironApp_Mutex";
inline constexpr unsigned long ERROR_ALREADY_EXISTS_CODE = 183;
inline constexpr int RULE_CHECK_INTERVAL_MS = 5000;
// The registered window message with which the setup program ends the monitor before it replaces
// or removes it: the history records that end as `exit`, not as a close request.
inline constexpr const wchar_t* END_FOR_UPDATE_MESSAGE = L"KaironOvixEndForUpdate";

class OvixScreen : public CountdownScreen, public MessageBoxes, public AuthDialogs {
public:
    // Destroys the hidden main window, which ends the event loop and the program with status 0.
    virtual void close_main_window() = 0;
};

struct OvixServices {
    Clock& clock;
    Timers& timers;
    TopLevelRelease& releases;
    Console& console;
    const Environment& environment;
    SystemActions* system_actions;  // null on a platform other than Windows
    OvixScreen& screen;
    BackgroundTasks& tasks;
    PasswordStore& password_store;
    std::shared_ptr<Crypto> crypto;
    ProcessLauncher& launcher;
    InputFiles& files;
    // The activity history's files, and the system's own clocks for its gaps.
    HistoryStorage& history_storage;
    const SystemTimes& system_times;
    // The guard's channel in protected mode; none in the per-user installation.
    std::shared_ptr<GuardChannel> guard = nullptr;
};

// What the monitor is doing. An extension is a phase of its own, and so is the halt after a failed
// unlock: no check runs and no countdown opens until the process ends.
enum class MonitorPhase { checking, snoozed, counting, halted };

class OvixApp : private CountdownHost {
public:
    OvixApp(const OvixServices& services, const std::filesystem::path& app_base_path);
    ~OvixApp() override;
    OvixApp(const OvixApp&) = delete;
    OvixApp& operator=(const OvixApp&) = delete;

    void start_rule_check_timer();
    void stop_rule_check_timer();
    void check_rules();

    // Both are read at every check; a file that has not changed since the last read (same size,
    // write time and identity) is not read again, and a failed read's diagnostic is printed again
    // as it was. A file that is not on a local fixed drive is read off the event loop, and the
    // check goes on with the last reading meanwhile.
    bool load_settings();
    bool load_holiday_file();
    bool _is_rule_satisfied(const LocalDateTime& now) const;

    void lock_countdown_window();
    void execute_lock_action();

    // The buttons of the countdown window.
    void extend_countdown(int minutes);
    void cancel_countdown();

    // The monitor's part of the activity history: the holiday downloads are told to it from
    // outside.
    MonitorHistory& history() { return history_; }
    // The monitor is about to end (or, at the end of the Windows session, may): the history says
    // why, and in protected mode so is the guard told.
    void ending(StopReason reason);

    const std::filesystem::path& app_base_path() const { return APP_BASE_PATH; }
    const std::filesystem::path& default_csv_path() const { return DEFAULT_CSV_PATH; }
    // The file that is read: the setting's, or in protected mode the data folder's, which only
    // the guard writes.
    std::filesystem::path holiday_path() const;
    bool guarded() const { return services_.guard != nullptr; }
    const std::filesystem::path& config_path() const { return config_path_; }
    const MonitorSettings& settings() const { return settings_; }
    const std::string& password_hash() const { return password_hash_; }
    const HolidaySet& holidays() const { return holidays_; }
    MonitorPhase phase() const { return phase_; }
    // As the countdown's flag was: set while counting, and left set by a failed unlock.
    bool is_countdown_active() const { return phase_ == MonitorPhase::counting || phase_ == MonitorPhase::halted; }
    const CountdownWindow* lock_window() const { return countdown_.lock_window(); }
    TimerId check_timer_id() const { return check_timer_id_; }
    std::optional<LocalDateTime> snooze_until() const;
    // Starts an extension that ends at `until`, as the extension buttons do after the password.
    void set_snooze_until(const LocalDateTime& until);
    LocalDateTime last_check_time() const override { return last_check_time_; }

private:
    // Each tick of a countdown sets it: the sign of life goes on while no rule check runs.
    void set_last_check_time(const LocalDateTime& time) override {
        last_check_time_ = time;
        history_.tick();
    }
    void countdown_time_skipped(double seconds) override;
    void countdown_reached_zero() override;
    void run_rule_check();
    void recover_from_failed_check(const std::string& error);
    void arm_rule_check_timer(int delay_ms = RULE_CHECK_INTERVAL_MS);
    LoadResult use_settings(const InputRead& read);
    LoadResult use_holidays(const InputRead& read);
    void report_action_failure(const std::string& text);
    bool authenticate(PasswordPlace place);
    std::int64_t countdown_start_value() const;
    CountdownButtons countdown_buttons();
    ErrorText carry_out_recorded_action();
    void show_guard_countdown(const std::optional<GuardShown>& shown);

    OvixServices services_;
    std::filesystem::path APP_BASE_PATH;
    std::filesystem::path DEFAULT_CSV_PATH;
    std::filesystem::path config_path_;
    MonitorPhase phase_ = MonitorPhase::checking;
    TimerId check_timer_id_ = 0;
    LocalDateTime last_check_time_;
    LocalDateTime snooze_until_;  // while snoozed
    MonitorSettings settings_;
    std::string password_hash_;
    HolidaySet holidays_;
    CompiledRules compiled_rules_;  // active_rules_data as of the last read
    InputFile settings_file_;
    InputFile holiday_file_;
    bool action_failure_shown_ = false;
    // In protected mode the history's lines go to the guard with the monitor's signs of life.
    std::optional<GuardLink> guard_link_;
    GuardHistoryStorage guard_history_;
    MonitorHistory history_;
    Countdown countdown_;
};

}  // namespace kairon
