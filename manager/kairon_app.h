// The manager: the editable settings, the start-up gate, saving, closing, and the start and
// log-on registration of the monitor. The window code builds widgets bound to the values held
// here and forwards events; every decision is made here.
#pragma once

#include <array>
#include <functional>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "autostart.h"
#include "auth_dialog.h"
#include "crypto.h"
#include "editable_settings.h"
#include "countdown.h"
#include "holiday_download.h"
#include "holidays.h"
#include "kairon_holiday_refresh.h"
#include "local_time.h"
#include "password_store.h"
#include "secret.h"
#include "ports.h"
#include "process_launcher.h"
#include "system_actions.h"
#include "ui_ports.h"

namespace kairon {

// The release, set by the build (the project's version).
inline constexpr const char* APP_VERSION = KAIRON_VERSION_TEXT;
inline constexpr int OVIX_UNLOCK_SETTINGS_GRACE_MS = 300000;
inline constexpr const wchar_t* KAIRON_MUTEX_NAME = L"Global\\KaironAppMutex";
inline constexpr const char* STARTUP_AUTH_MESSAGE = "Kaironを起動するにはパスワードを入力してください。";

inline constexpr std::array<const char*, 15> HINT_MESSAGES = {
    "保存してから監視を開始します。",
    "制限ルールは上から順に確認されます。",
    "日またぎの時間帯にも対応しています。",
    "祝日ルールは祝日CSVをもとに判定します。",
    "祝日ファイルは内閣府CSV形式を読み込めます。",
    "90日先まで祝日が無い場合は更新をおすすめします。",
    "テストカウントダウンはパスワードなしで中止できます。",
    "カウントダウン中は10分、30分、1時間の延長ができます。",
    "カウントダウン中に解除を選ぶと設定画面へ移動できます。",
    "パスワードを設定すると、起動時および延長や解除時に認証します。",
    "空欄でパスワードを保存すると保護を解除できます。",
    "Windowsログイン時の監視開始は保存後に反映されます。",
    "制限動作はPCロック、スリープ、シャットダウンから選べます。",
    "カウントダウン秒数は短くしすぎない設定がおすすめです。（設定可能秒数：1~99）",
    "設定画面を開いていても、保存済みルールの監視は継続します。",
};

// The address of the anonymous survey form that the version tab opens, set by the build
// (KAIRON_SURVEY_URL); a build without one shows the button disabled.
inline constexpr const char* SURVEY_URL = KAIRON_SURVEY_URL_TEXT;

// A text with the colour it is shown in ("#2e7d32").
struct ColoredText {
    std::string text;
    std::string color;
    friend bool operator==(const ColoredText&, const ColoredText&) = default;
};

// What the manager asks of its main window.
class KaironScreen : public MessageBoxes, public AuthDialogs, public CountdownScreen, public DownloadProgressScreen {
public:
    // Builds the whole content of the main window anew from the application's state, with the
    // tab of that index in front, at 1020 × 720, and shows the window.
    virtual void create_main_gui(std::size_t selected_tab_index) = 0;
    // The index of the tab in front; 0 while there are no tabs.
    virtual std::size_t selected_tab_index() const = 0;
    // Shows the unsaved-changes indicator of the current state in the save bar, if there is one.
    virtual void refresh_dirty_indicator() = 0;
    // Destroys the main window, which ends the event loop and the manager.
    virtual void destroy_main_window() = 0;
    // False once the main window is gone, whoever closed it (a close request may come while a
    // start-up box or the password prompt runs its own loop).
    virtual bool main_window_exists() const = 0;
    // The test countdown hides the main window while it runs.
    virtual void hide_main_window() = 0;
    virtual void show_main_window() = 0;
    // Opens the address in the default web browser; a failure is not reported.
    virtual void open_web_address(const std::string& url) = 0;

    // The rule list shows the rules and the selection as they are now (rows of rules that are
    // gone go, new ones come, the order and the highlighted row follow).
    virtual void draw_rules() = 0;
    // Scrolls the rule list to its very end.
    virtual void scroll_rules_to_end() = 0;
    // Sets the holiday summary lines (count, years, status on both tabs) that exist.
    virtual void refresh_holiday_summary() = 0;

    // The file-open dialog for a holiday file; the chosen path (UTF-8), or nothing when cancelled.
    virtual std::optional<std::string> ask_holiday_file() = 0;
    // Opens the folder in the file explorer; the error's text on failure.
    virtual ErrorText open_folder(const std::filesystem::path& folder) = 0;

    // The password change dialog, modal over the main window until it closes. `apply` gets the
    // two entries and the reply: the dialog, which owns the boxes of the change while `is_open`
    // says it is still there, and `done`, which answers, perhaps later (the new password is
    // hashed off the event loop), whether the dialog closes; the dialog takes no input meanwhile.
    // `cancel` is its cancel button. The close button closes it without either.
    struct PasswordDialogReply {
        const Window* dialog = nullptr;
        std::function<bool()> is_open;
        std::function<void(bool close)> done;
    };
    struct PasswordDialogHandlers {
        std::function<void(const PasswordDialogReply& reply, std::shared_ptr<SecretText> new_password,
                           std::shared_ptr<SecretText> confirmation)>
            apply;
        std::function<void()> cancel;
    };
    virtual void run_password_change_dialog(const PasswordDialogHandlers& handlers) = 0;
};

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Whether the Control key is down at this moment; nothing when that cannot be read.
    virtual std::optional<bool> is_control_key_down() = 0;
};

class Random {
public:
    virtual ~Random() = default;
    // A number from 0 to count − 1, each equally likely.
    virtual std::size_t below(std::size_t count) = 0;
};

struct KaironServices {
    Clock& clock;
    Timers& timers;
    Console& console;
    const Environment& environment;
    KaironScreen& screen;
    PasswordStore& password_store;
    std::shared_ptr<Crypto> crypto;  // shared with background work that may outlive a dialog
    ProcessLauncher& launcher;
    AutostartRegistry* autostart;  // null on a platform without a registry
    Keyboard& keyboard;
    Random& random;
    FileReplacementSteps& file_steps;
    SystemActions* system_actions;  // null on a platform other than Windows
    BackgroundTasks& background;
    TopLevelRelease& releases;
    // The holiday download: the client and the addresses to try.
    std::shared_ptr<HttpsClient> https_client;
    std::vector<std::string> holiday_csv_urls;
    // The survey form's address; empty when there is none.
    std::string survey_url = SURVEY_URL;
};

inline constexpr int HOLIDAY_READ_FOLLOW_UP_MS = 100;
inline constexpr int FIRST_LAUNCH_PROMPT_DELAY_MS = 300;
inline constexpr int MANAGER_HOLIDAY_PROMPT_DELAY_MS = 800;

class KaironApp : private KaironHolidayRefreshHost, private CountdownHost {
public:
    // Construction: emergency mode, paths, the unlock hand-off on the command line, the files
    // read, the log-on state taken from the registry. `arguments` are the command line's
    // arguments after the program, in UTF-8.
    KaironApp(const KaironServices& services, const std::filesystem::path& app_base_path,
              const std::vector<std::string>& arguments);
    KaironApp(const KaironApp&) = delete;
    KaironApp& operator=(const KaironApp&) = delete;
    ~KaironApp() override;

    // The password gate, then the main window.
    void start_app_sequence();
    void _perform_authentication_and_start_gui();

    // Change tracking.
    void set_changed() override;
    void _on_setting_or_filter_change() { set_changed(); }
    void setup_trace_for_changes();
    ColoredText _dirty_indicator_state() const;
    void _refresh_dirty_indicators();
    bool settings_changed() const { return settings_changed_; }

    // The keystroke validators of the entries: an accepted proposal marks the settings changed.
    bool validate_countdown_input(const std::string& proposed);
    bool validate_time_input_hour(const std::string& proposed);
    bool validate_time_input_minute(const std::string& proposed);

    bool _has_enabled_rule() const;
    std::size_t _count_enabled_rules() const;
    bool _validate_all_rule_times();

    // Files.
    bool load_settings();
    bool save_settings();
    bool load_holiday_file(bool silent);

    // The main window and what it shows.
    void create_main_gui(std::size_t selected_tab_index = 0);
    std::string _get_status_label() const;
    std::string _get_next_limit_text() const;
    std::string _get_next_limit_text(const LocalDateTime& now) const;
    ColoredText _get_holiday_status() const;
    std::string _get_holiday_count_text() const;
    std::string _get_holiday_year_text() const;
    const std::string& current_hint_message() const { return current_hint_message_; }
    bool survey_available() const { return !services_.survey_url.empty(); }
    void open_survey();

    // Saving and closing.
    bool save_settings_and_clear_flag();
    bool _save_logic();
    void on_closing();

    // The unlock hand-off's duty to start the monitor again.
    void _schedule_ovix_unlock_restore_timer();
    void _cancel_ovix_unlock_restore_timer();
    void _restore_ovix_after_unlock_grace();
    void _restart_ovix_after_blocked_start();

    // The rule list.
    void select_rule_radio_action(std::size_t position);
    void add_new_rule_action();
    void delete_single_rule(const EditableRule* rule);
    void move_rule(int direction);
    std::optional<std::size_t> selected_rule_index() const { return selected_rule_index_; }
    Observable<std::int64_t>& rule_radio_var() { return rule_radio_var_; }

    // The holiday tab.
    void select_holiday_file();
    void open_holiday_folder();
    void _refresh_holiday_summary_labels() override;

    // The holiday download.
    void update_holiday_file_from_cabinet_office(bool ask_confirmation = true);
    void check_holiday_file_update_needed();
    bool holiday_update_warning_shown() const { return holiday_refresh_.holiday_update_warning_shown(); }
    bool is_updating_holidays() const { return holiday_refresh_.is_updating(); }

    // The test countdown.
    void start_test_countdown();
    void cancel_countdown();
    void execute_lock_action();
    bool is_countdown_active() const { return countdown_.is_countdown_active(); }
    const CountdownWindow* lock_window() const { return countdown_.lock_window(); }

    // The password.
    void show_password_change_dialog(bool is_initial_setup = false);
    void show_initial_password_prompt();
    bool _save_password_hash_to_registry(const std::string& hash_value);

    // The monitor.
    bool launch_ovix_monitor();
    void apply_autostart_setting(bool enable);
    bool _check_autostart_registry();

    EditableSettings& settings() { return settings_; }
    const EditableSettings& settings() const { return settings_; }
    const HolidaySet& holidays() const { return holidays_; }
    HolidaySet& holidays() override { return holidays_; }
    bool emergency_mode() const { return emergency_mode_; }
    bool launched_from_ovix_unlock() const { return launched_from_ovix_unlock_; }
    bool trusted_ovix_unlock() const { return trusted_ovix_unlock_; }
    bool gui_built() const { return gui_built_; }
    bool has_restore_timer() const { return ovix_unlock_restore_timer_id_ != 0; }
    const std::filesystem::path& config_path() const { return config_path_; }
    const std::filesystem::path& first_launch_prompt_path() const { return first_launch_prompt_path_; }
    std::filesystem::path default_csv_path() const override { return DEFAULT_CSV_PATH; }
    const std::filesystem::path& app_base_path() const { return APP_BASE_PATH; }
    std::filesystem::path ovix_path() const { return APP_BASE_PATH / "Ovix.exe"; }

private:
    // What the holiday download reaches of the manager.
    const Window* main_window() const override { return nullptr; }
    std::string holiday_file_setting() const override { return settings_.holiday_file.get(); }
    void set_holiday_file_setting(const std::string& path) override { settings_.holiday_file.set(path); }
    // The test countdown's ends.
    LocalDateTime last_check_time() const override { return last_check_time_; }
    void set_last_check_time(const LocalDateTime& time) override { last_check_time_ = time; }
    void countdown_time_skipped() override;
    void countdown_reached_zero() override;
    void end_test_countdown();

    void detect_emergency_mode();
    void select_rule(std::optional<std::size_t> position);
    using PasswordDialogReply = KaironScreen::PasswordDialogReply;
    void apply_password_change(const PasswordDialogReply& reply, const std::shared_ptr<SecretText>& new_password,
                               const std::shared_ptr<SecretText>& confirmation, bool is_initial_setup,
                               const std::string& current_hash);
    void remove_password(const PasswordDialogReply& reply);
    void delete_first_launch_flag();
    AuthServices auth_services();
    void finish_password_change(const PasswordDialogReply& reply, std::optional<std::string> hash, bool is_initial_setup);
    std::string draw_hint();
    void error_box(const std::string& title, const std::string& text);

    KaironServices services_;
    bool emergency_mode_ = false;
    std::filesystem::path APP_BASE_PATH;
    std::filesystem::path DEFAULT_CSV_PATH;
    bool launched_from_ovix_unlock_ = false;
    std::optional<std::string> unlock_token_;
    bool trusted_ovix_unlock_ = false;
    std::filesystem::path first_launch_prompt_path_;
    std::filesystem::path config_path_;
    bool settings_changed_ = false;
    std::string current_hint_message_;
    TimerId ovix_unlock_restore_timer_id_ = 0;
    bool gui_built_ = false;
    EditableSettings settings_;
    HolidaySet holidays_;
    std::optional<std::size_t> selected_rule_index_;
    Observable<std::int64_t> rule_radio_var_{-1};
    LocalDateTime last_check_time_;
    Countdown countdown_;
    KaironHolidayRefresh holiday_refresh_;
    // One watch per top-level value, replaced at every build.
    std::array<Subscription, 4> top_level_watches_;
};

}  // namespace kairon
