// The manager: start-up with its password gate, the save and the close, the sidebar's status
// texts, and the editable settings that the window's widgets are bound to. Each editing job
// belongs to a collaborator that this object owns; the window code builds widgets bound to the
// values held here, forwards events to these objects and decides nothing.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "change_tracking.h"
#include "editable_settings.h"
#include "history_file.h"
#include "history_tab.h"
#include "holiday_tab.h"
#include "kairon_ports.h"
#include "main_window_content.h"
#include "monitor_hand_off.h"
#include "password_change.h"
#include "rule_list_editor.h"
#include "test_countdown.h"

namespace kairon {

// The manager's single-instance mutex. Its name differs from the monitor's MUTEX_NAME by one
// underscore; both names are kept as they are, since installed copies and the setup look for them.
inline constexpr const wchar_t* MANAGER_MUTEX_NAME = L"Global\\KaironAppMutex";
inline constexpr const char* STARTUP_AUTH_MESSAGE = "Kaironを起動するにはパスワードを入力してください。";
inline constexpr int FIRST_LAUNCH_PROMPT_DELAY_MS = 300;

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

class KaironApp final : public MainWindowContent {
public:
    // Construction: emergency mode, the unlock hand-off on the command line, the files read,
    // the log-on state taken from the registry. `arguments` are the command line's arguments
    // after the program, in UTF-8.
    KaironApp(const KaironServices& services, const std::filesystem::path& app_base_path,
              const std::vector<std::string>& arguments);
    KaironApp(const KaironApp&) = delete;
    KaironApp& operator=(const KaironApp&) = delete;

    // The password gate, then the main window and the prompts that follow its first build.
    void start_app_sequence();
    // "保存して監視を開始": check, write, register and start the monitor, rebuild the window.
    bool save_settings_and_clear_flag() override;
    // The main window's close request: the question about unsaved changes, the monitor owed.
    void on_closing();
    void create_main_gui(std::size_t selected_tab_index = 0);

    // The status sidebar, fixed at each build.
    std::string get_status_label() const override;
    std::string get_next_limit_text() const override;
    std::size_t count_enabled_rules() const override;
    const std::string& current_hint_message() const override { return current_hint_message_; }
    bool survey_available() const override { return !services_.survey_url.empty(); }
    void open_survey() override;

    EditableSettings& settings() override { return settings_; }
    ChangeTracker& changes() override { return changes_; }
    RuleListEditor& rule_list() override { return rule_list_; }
    HolidayTab& holiday_tab() override { return holiday_tab_; }
    HistoryTab& history_tab() override { return history_tab_; }
    PasswordChange& password_change() override { return password_change_; }
    TestCountdown& test_countdown() override { return test_countdown_; }
    MonitorHandOff& hand_off() { return hand_off_; }

    bool emergency_mode() const { return emergency_mode_; }
    bool protected_mode() const override { return services_.guard != nullptr; }
    bool trusted_ovix_unlock() const { return trusted_ovix_unlock_; }
    bool gui_built() const { return gui_built_; }

private:
    void detect_emergency_mode();
    bool redeem_guard_token(const std::optional<std::string>& token);
    // A step of the start-up: false ends it there.
    struct StartStep {
        const char* name;
        bool (KaironApp::*run)();
    };
    static const std::array<StartStep, 3> START_STEPS;
    bool pass_gate();
    bool open_main_window();
    bool schedule_first_prompts();
    bool load_settings();
    bool save_settings();
    bool _validate_all_rule_times();
    void end_manager();
    std::string draw_hint();
    void error_box(const std::string& title, const std::string& text);

    KaironServices services_;
    std::filesystem::path config_path_;
    bool emergency_mode_ = false;
    bool trusted_ovix_unlock_ = false;
    // In protected mode: the guard gave this process its ticket (the password at the start, or
    // the unlock's token).
    bool holds_ticket_ = false;
    bool gui_built_ = false;
    std::string current_hint_message_;
    // Before the collaborators, which write to it.
    HistoryWriter history_;
    EditableSettings settings_;
    ChangeTracker changes_;
    RuleListEditor rule_list_;
    HolidayTab holiday_tab_;
    HistoryTab history_tab_;
    PasswordChange password_change_;
    TestCountdown test_countdown_;
    MonitorHandOff hand_off_;
};

}  // namespace kairon
