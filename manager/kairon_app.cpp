#include "kairon_app.h"

#include <nlohmann/json.hpp>

#include "calendar.h"
#include "guard_auth.h"
#include "paths.h"
#include "unlock_token.h"

namespace kairon {
namespace {

AuthServices auth_services(const KaironServices& services) {
    return AuthServices{services.screen, services.background, services.crypto, services.password_store,
                        services.console};
}

HolidayTabServices holiday_tab_services(const KaironServices& services, HistoryWriter& history) {
    HolidayTabServices tab{services.clock, services.screen,
                           HolidayUpdateServices{services.timers, services.background, services.screen,
                                                 services.https_client, services.holiday_csv_urls,
                                                 HOLIDAY_DOWNLOAD_LIMITS, &services.file_steps},
                           history};
    if (services.guard) {
        tab.guard_save = [guard = services.guard](const std::string& text) { return save_holidays_through_guard(*guard, text); };
        tab.update.writer = [guard = services.guard](const std::filesystem::path&, const std::string& text) {
            return save_holidays_through_guard(*guard, text);
        };
    }
    return tab;
}

HistoryTabServices history_tab_services(const KaironServices& services, std::function<bool()> holds_ticket) {
    HistoryTabServices tab{services.clock, services.console, services.screen, services.history_storage, services.file_steps};
    if (services.guard) {
        tab.clear = [guard = services.guard] {
            return guard_request_error(guard->request(R"({"type":"clear_history"})", GUARD_SAVE_TIMEOUT_MS));
        };
        tab.holds_ticket = std::move(holds_ticket);
    }
    return tab;
}

TestCountdownServices test_countdown_services(const KaironServices& services, HistoryWriter& history) {
    return TestCountdownServices{
        CountdownServices{services.clock, services.timers, services.console, services.screen, services.releases},
        services.screen, services.screen, services.system_actions, history};
}

}  // namespace

// The collaborators only keep what they are given; the files are read, and the configuration
// folder made, once the emergency warning has been answered with the window still there.
KaironApp::KaironApp(const KaironServices& services, const std::filesystem::path& app_base_path,
                     const std::vector<std::string>& arguments)
    : services_(services),
      history_(config_directory(services.environment, app_base_path), services.clock, services.console,
               services.history_storage),
      changes_(settings_),
      rule_list_(settings_.rules, changes_, services.screen),
      holiday_tab_(settings_, changes_, config_directory(services.environment, app_base_path) / DEFAULT_CSV_PATH_FILENAME,
                   app_base_path, holiday_tab_services(services, history_)),
      history_tab_(config_directory(services.environment, app_base_path), history_, history_tab_services(services, [this] { return holds_ticket_; })),
      password_change_(settings_.password_hash, changes_,
                       config_directory(services.environment, app_base_path) / "first_launch_prompt.flag",
                       PasswordChangeServices{services.screen, services.screen, auth_services(services), history_, services.guard}),
      test_countdown_(settings_, test_countdown_services(services, history_)),
      hand_off_(has_cli_switch(arguments, FROM_OVIX_UNLOCK_SWITCH), app_base_path / "Ovix.exe",
                MonitorHandOffServices{services.timers, services.console, services.screen, services.launcher,
                                       services.autostart}) {
    detect_emergency_mode();
    // Closed while the warning was open: nothing more runs on a window that is gone.
    if (!services_.screen.main_window_exists()) return;

    // The token file is read and deleted only for a hand-off; without the switch the option
    // is ignored and the file is left alone.
    if (hand_off_.owes_restart()) {
        const std::optional<std::string> token = _get_cli_option(arguments, UNLOCK_TOKEN_OPTION);
        trusted_ovix_unlock_ =
            services_.guard ? redeem_guard_token(token)
                            : _consume_ovix_unlock_token(token, get_config_path(services_.environment, app_base_path, UNLOCK_AUTH_FILE),
                                                         services_.clock);
    }
    current_hint_message_ = draw_hint();
    settings_.holiday_file.set(path_to_utf8(holiday_tab_.default_csv_path()));
    config_path_ = get_config_path(services_.environment, app_base_path, CONFIG_FILE);
    // Recorded once the configuration folder is there.
    if (emergency_mode_) history_.append(history::EmergencyStart{});
    // The tab tells whether the monitor's unlock came just before: a token written by hand leaves
    // this line alone.
    if (trusted_ovix_unlock_) history_.append(history::UnlockedManager{});

    load_settings();
    holiday_tab_.load_holiday_file(true);
    settings_.password_hash = services_.password_store.load_password_hash();
    settings_.auto_start.set(hand_off_.check_autostart_registry());
}

// Only the manager process that the guard started with the token is taken, once and in time.
bool KaironApp::redeem_guard_token(const std::optional<std::string>& token) {
    if (!token || token->empty()) return false;
    const Expected<std::string> reply = services_.guard->request(
        nlohmann::json{{"type", "redeem_token"}, {"token", *token}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        GUARD_PASSWORD_TIMEOUT_MS);
    if (!reply) {
        services_.console.print_line("The guard did not take the unlock's token: " + reply.error());
        return false;
    }
    const nlohmann::json answer = nlohmann::json::parse(*reply, nullptr, false);
    holds_ticket_ = answer.is_object() && answer.value("ok", false) == true && answer.value("accepted", false) == true;
    return holds_ticket_;
}

void KaironApp::detect_emergency_mode() {
    const std::optional<bool> control_down = services_.keyboard.is_control_key_down();
    if (!control_down || !*control_down) return;
    emergency_mode_ = true;
    services_.console.print_line("Emergency Mode: Ctrl key detected on startup.");
    services_.screen.show_message(nullptr, MessageKind::warning, "緊急回避モード",
                                  "Ctrlキーを押しながら起動したため、緊急回避モードで開始します。ルールチェックは停止されます。");
}

std::string KaironApp::draw_hint() { return HINT_MESSAGES[services_.random.below(HINT_MESSAGES.size())]; }

void KaironApp::error_box(const std::string& title, const std::string& text) {
    services_.screen.show_message(nullptr, MessageKind::error, title, text);
}

// The start-up's steps in their order. A step may show a box, during which the person may close
// the window: the sequence ends there, whichever step it was.
const std::array<KaironApp::StartStep, 3> KaironApp::START_STEPS = {{
    {"the gate", &KaironApp::pass_gate},
    {"the main window", &KaironApp::open_main_window},
    {"the prompts after it", &KaironApp::schedule_first_prompts},
}};

void KaironApp::start_app_sequence() {
    for (const StartStep& step : START_STEPS) {
        if (!services_.screen.main_window_exists() || !(this->*step.run)()) return;
    }
}

bool KaironApp::open_main_window() {
    create_main_gui(0);
    changes_.clear();
    current_hint_message_ = draw_hint();
    return true;
}

bool KaironApp::schedule_first_prompts() {
    if (path_exists(password_change_.first_launch_prompt_path())) {
        services_.timers.start_timer(FIRST_LAUNCH_PROMPT_DELAY_MS, [this] { password_change_.show_initial_password_prompt(); });
    }
    holiday_tab_.refresh().schedule_prompt(MANAGER_HOLIDAY_PROMPT_DELAY_MS);
    hand_off_.schedule_ovix_unlock_restore_timer();
    return true;
}

// A close request during the prompt ends the manager through the close handler: no message
// then, but the monitor that handed over is started all the same.
// In protected mode the guard keeps the password, counts the guesses and records the wrong ones;
// the right one gives this process its ticket.
bool KaironApp::pass_gate() {
    if (trusted_ovix_unlock_) return true;
    if (services_.guard) {
        if (show_guard_auth_dialog(GuardAuthServices{services_.screen, services_.background, services_.guard},
                                   PasswordPlace::manager, nullptr, STARTUP_AUTH_MESSAGE)) {
            holds_ticket_ = true;
            return true;
        }
    } else if (settings_.password_hash.empty()) {
        return true;
    } else {
        const auto refused = [this] { history_.append(history::PasswordRefused{PasswordPlace::manager}); };
        if (show_auth_dialog(auth_services(services_), settings_.password_hash, nullptr, STARTUP_AUTH_MESSAGE, refused)) {
            return true;
        }
    }
    if (services_.screen.main_window_exists()) {
        error_box("認証失敗", "パスワードが正しくありません。アプリケーションを終了します。");
    }
    hand_off_.start_owed_monitor();
    if (services_.screen.main_window_exists()) services_.screen.destroy_main_window();
    return false;
}

bool KaironApp::load_settings() {
    const LoadResult result = read_manager_settings(config_path_, settings_);
    // The rules built so far get their watches whether the read went through or not.
    for (const auto& rule : settings_.rules) changes_.watch_rule(*rule);
    if (result.status == LoadStatus::failed) error_box("エラー", "設定ファイルの読み込みに失敗しました: " + result.error);
    return result.status == LoadStatus::loaded;
}

void KaironApp::create_main_gui(std::size_t selected_tab_index) {
    gui_built_ = true;
    changes_.window_built();
    services_.screen.create_main_gui(selected_tab_index);
    changes_.setup_trace_for_changes();
}

std::string KaironApp::get_status_label() const {
    if (emergency_mode_) return "緊急回避中";
    if (count_enabled_rules() == 0) return "未設定";
    return "監視準備中";
}

std::string KaironApp::get_next_limit_text() const {
    return next_limit_text(settings_.rule_records(), holiday_tab_.holidays(), services_.clock.now());
}

std::size_t KaironApp::count_enabled_rules() const {
    std::size_t count = 0;
    for (const auto& rule : settings_.rules) count += rule->active.get() ? 1 : 0;
    return count;
}

void KaironApp::open_survey() {
    if (survey_available()) services_.screen.open_web_address(services_.survey_url);
}

bool KaironApp::save_settings_and_clear_flag() {
    if (!_validate_all_rule_times()) return false;
    const bool enabled = count_enabled_rules() > 0;
    if (!save_settings()) return false;
    changes_.clear();
    hand_off_.apply_autostart_setting(settings_.auto_start.get());
    if (!enabled) {
        emergency_mode_ = false;
        hand_off_.settle();
        create_main_gui(gui_built_ ? services_.screen.selected_tab_index() : 0);
        services_.screen.show_message(nullptr, MessageKind::information, "設定を保存しました",
                                      "設定は保存されました。\n\n現在、有効な制限ルールはありません。\nこの状態では監視されません。\n"
                                      "監視が必要であれば、制限ルールを追加して有効にしてください。");
        return true;
    }
    holiday_tab_.load_holiday_file(true);
    emergency_mode_ = false;
    create_main_gui(gui_built_ ? services_.screen.selected_tab_index() : 0);
    // A monitor that cannot be started leaves the duty of a hand-off, and its timer, as they were.
    if (!hand_off_.launch_ovix_monitor()) return false;
    hand_off_.settle();
    return true;
}

bool KaironApp::_validate_all_rule_times() {
    for (const auto& rule : settings_.rules) {
        if (!_validate_single_rule_time(rule->record())) {
            error_box("エラー", "ルール設定に不正な時刻入力があります: " + rule->name_var.get());
            return false;
        }
    }
    return true;
}

// The history gets the hash of the very bytes written, by which the monitor tells this save from
// an edit made elsewhere.
// In protected mode the guard writes the file, checks it as the monitor reads it, and records the
// save; a refusal is a failed save.
bool KaironApp::save_settings() {
    Expected<SettingsRecord> record = convert_tk_vars_to_data(settings_);
    // The guard reads the rules in the zone they were saved in, whatever zone the PC has later.
    if (record && services_.guard && services_.time_zone_in_force) record->time_zone = services_.time_zone_in_force();
    ErrorText error;
    if (!record) {
        error = record.error();
    } else if (services_.guard) {
        const Expected<std::string> text = settings_file_text(*record);
        error = text ? guard_request_error(services_.guard->request(
                           nlohmann::json{{"type", "save_settings"}, {"text", *text}}.dump(), GUARD_SAVE_TIMEOUT_MS))
                     : text.error();
    } else if (const Expected<std::string> written = write_settings_file(config_path_, *record, services_.file_steps)) {
        history_.append(history::SettingsSaved{static_cast<int>(count_enabled_rules()), sha256(*written)});
    } else {
        error = written.error();
    }
    if (!error) return true;
    error_box("エラー", "設定の保存に失敗しました: " + *error);
    return false;
}

void KaironApp::on_closing() {
    if (test_countdown_.is_countdown_active()) return;
    hand_off_.cancel_ovix_unlock_restore_timer();
    if (!gui_built_) return end_manager();
    if (!changes_.settings_changed()) {
        hand_off_.start_owed_monitor();
        return end_manager();
    }
    const MessageResult answer = services_.screen.show_message(
        nullptr, MessageKind::yes_no_cancel, "設定の保存",
        "設定が変更されています。\n\n「はい」: 設定を**保存して**終了\n「いいえ」: 設定を**保存せずに**終了\n「キャンセル」: 終了を中断");
    if (answer == MessageResult::yes) {
        if (!save_settings_and_clear_flag()) return;
        emergency_mode_ = false;
        end_manager();
    } else if (answer == MessageResult::no) {
        emergency_mode_ = false;
        hand_off_.start_owed_monitor();
        end_manager();
    }
}

void KaironApp::end_manager() {
    holiday_tab_.refresh().cancel_update();
    services_.screen.destroy_main_window();
}

}  // namespace kairon
