#include "kairon_app.h"

#include <system_error>

#include <algorithm>

#include "calendar.h"
#include "password.h"
#include "restriction_actions.h"
#include "paths.h"
#include "unlock_token.h"

namespace kairon {
namespace {

constexpr const char* DIRTY_TEXT = "⚠ 未保存の変更があります";
constexpr const char* SAVED_TEXT = "✓ 設定は保存済みです";
constexpr const char* GREEN = "#2e7d32";
constexpr const char* AMBER = "#b36b00";
constexpr const char* RED = "#c62828";

}  // namespace

KaironApp::KaironApp(const KaironServices& services, const std::filesystem::path& app_base_path,
                     const std::vector<std::string>& arguments)
    : services_(services),
      last_check_time_(services.clock.now()),
      countdown_(CountdownServices{services.clock, services.timers, services.console, services.screen, services.releases},
                 *this),
      holiday_refresh_(*this, services.clock, services.screen,
                       HolidayUpdateServices{services.timers, services.background, services.screen, services.https_client,
                                             services.holiday_csv_urls, HOLIDAY_DOWNLOAD_LIMITS, &services.file_steps}) {
    detect_emergency_mode();
    // Closed while the warning was open: nothing more runs on a window that is gone.
    if (!services_.screen.main_window_exists()) return;

    APP_BASE_PATH = app_base_path;
    launched_from_ovix_unlock_ = has_cli_switch(arguments, FROM_OVIX_UNLOCK_SWITCH);
    unlock_token_ = _get_cli_option(arguments, UNLOCK_TOKEN_OPTION);
    // The token file is read and deleted only for a hand-off; without the switch the option
    // is ignored and the file is left alone.
    if (launched_from_ovix_unlock_) {
        trusted_ovix_unlock_ = _consume_ovix_unlock_token(
            unlock_token_, get_config_path(services_.environment, APP_BASE_PATH, UNLOCK_AUTH_FILE), services_.clock);
    }
    first_launch_prompt_path_ = get_config_path(services_.environment, APP_BASE_PATH, "first_launch_prompt.flag");
    DEFAULT_CSV_PATH = config_directory(services_.environment, APP_BASE_PATH) / DEFAULT_CSV_PATH_FILENAME;

    current_hint_message_ = draw_hint();
    settings_.holiday_file.set(path_to_utf8(DEFAULT_CSV_PATH));
    config_path_ = get_config_path(services_.environment, APP_BASE_PATH, CONFIG_FILE);

    load_settings();
    load_holiday_file(true);
    settings_.password_hash = services_.password_store.load_password_hash();
    settings_.auto_start.set(_check_autostart_registry());
}

KaironApp::~KaironApp() { _cancel_ovix_unlock_restore_timer(); }

AuthServices KaironApp::auth_services() {
    return AuthServices{services_.screen, services_.background, services_.crypto, services_.password_store,
                        services_.console};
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

// ---- start-up ----

void KaironApp::start_app_sequence() { _perform_authentication_and_start_gui(); }

void KaironApp::_perform_authentication_and_start_gui() {
    if (!services_.screen.main_window_exists()) return;
    if (!settings_.password_hash.empty() && !trusted_ovix_unlock_) {
        if (!show_auth_dialog(auth_services(), settings_.password_hash, nullptr, STARTUP_AUTH_MESSAGE)) {
            // A close request during the prompt has ended the manager already: no message then,
            // but the monitor that handed over is started all the same.
            if (services_.screen.main_window_exists()) {
                error_box("認証失敗", "パスワードが正しくありません。アプリケーションを終了します。");
            }
            _restart_ovix_after_blocked_start();
            if (services_.screen.main_window_exists()) services_.screen.destroy_main_window();
            return;
        }
        if (!services_.screen.main_window_exists()) return;
    }
    create_main_gui(0);
    setup_trace_for_changes();
    settings_changed_ = false;
    current_hint_message_ = draw_hint();
    if (path_exists(first_launch_prompt_path_)) {
        services_.timers.start_timer(FIRST_LAUNCH_PROMPT_DELAY_MS, [this] { show_initial_password_prompt(); });
    }
    services_.timers.start_timer(MANAGER_HOLIDAY_PROMPT_DELAY_MS, [this] { check_holiday_file_update_needed(); });
    _schedule_ovix_unlock_restore_timer();
}

// ---- change tracking ----

void KaironApp::set_changed() {
    settings_changed_ = true;
    _refresh_dirty_indicators();
}

void KaironApp::setup_trace_for_changes() {
    // Each top-level value carries exactly one such watch, however often this runs.
    auto mark = [this] { _on_setting_or_filter_change(); };
    top_level_watches_[0] = settings_.auto_start.watch([mark](const bool&) { mark(); });
    top_level_watches_[1] = settings_.holiday_file.watch([mark](const std::string&) { mark(); });
    top_level_watches_[2] = settings_.countdown_seconds.watch([mark](const std::string&) { mark(); });
    top_level_watches_[3] = settings_.action_type.watch([mark](const std::string&) { mark(); });
}

ColoredText KaironApp::_dirty_indicator_state() const {
    return settings_changed_ ? ColoredText{DIRTY_TEXT, AMBER} : ColoredText{SAVED_TEXT, GREEN};
}

void KaironApp::_refresh_dirty_indicators() {
    if (gui_built_) services_.screen.refresh_dirty_indicator();
}

bool KaironApp::validate_countdown_input(const std::string& proposed) {
    if (!kairon::validate_countdown_input(proposed)) return false;
    set_changed();
    return true;
}

bool KaironApp::validate_time_input_hour(const std::string& proposed) {
    if (!kairon::validate_time_input_hour(proposed)) return false;
    set_changed();
    return true;
}

bool KaironApp::validate_time_input_minute(const std::string& proposed) {
    if (!kairon::validate_time_input_minute(proposed)) return false;
    set_changed();
    return true;
}

bool KaironApp::_has_enabled_rule() const { return _count_enabled_rules() > 0; }

std::size_t KaironApp::_count_enabled_rules() const {
    std::size_t count = 0;
    for (const auto& rule : settings_.rules) count += rule->active.get() ? 1 : 0;
    return count;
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

// ---- files ----

bool KaironApp::load_settings() {
    const LoadResult result = read_manager_settings(config_path_, settings_);
    // The rules built so far get their watches whether the read went through or not.
    for (const auto& rule : settings_.rules) rule->watch_writes([this] { _on_setting_or_filter_change(); });
    if (result.status == LoadStatus::failed) error_box("エラー", "設定ファイルの読み込みに失敗しました: " + result.error);
    return result.status == LoadStatus::loaded;
}

bool KaironApp::save_settings() {
    const Expected<SettingsRecord> record = convert_tk_vars_to_data(settings_);
    const ErrorText error = record ? write_settings_file(config_path_, *record, services_.file_steps) : record.error();
    if (error) {
        error_box("エラー", "設定の保存に失敗しました: " + *error);
        return false;
    }
    return true;
}

bool KaironApp::load_holiday_file(bool silent) {
    holidays_.clear();
    const std::string path = settings_.holiday_file.get();
    const HolidayFileRead read = read_holiday_file_strict(path_from_utf8(path));
    if (read.status == LoadStatus::missing) {
        if (!silent) {
            services_.screen.show_message(nullptr, MessageKind::warning, "ファイルが見つかりません",
                                          "指定された祝日ファイルが見つかりません: " + path);
        }
        return false;
    }
    if (read.status == LoadStatus::failed) {
        if (!silent) {
            error_box("読み込みエラー", "祝日ファイルの読み込み中にエラーが発生しました。\nファイル形式を確認してください。\nエラー: " +
                                            read.parse.error);
        }
        return false;
    }
    for (const std::string& date : read.parse.dates) holidays_.add(date);
    if (!silent) {
        services_.screen.show_message(nullptr, MessageKind::information, "読み込み完了",
                                      "祝日ファイルの読み込みが完了しました。\n登録された祝日: " +
                                          std::to_string(read.parse.count) + "日分\n対象年: " +
                                          std::to_string(read.parse.min_year) + "年 - " +
                                          std::to_string(read.parse.max_year) + "年");
        services_.timers.start_timer(HOLIDAY_READ_FOLLOW_UP_MS, [this] { check_holiday_file_update_needed(); });
    }
    return true;
}

// ---- the main window ----

void KaironApp::create_main_gui(std::size_t selected_tab_index) {
    gui_built_ = true;
    services_.screen.create_main_gui(selected_tab_index);
    setup_trace_for_changes();
}

std::string KaironApp::_get_status_label() const {
    if (emergency_mode_) return "緊急回避中";
    if (!_has_enabled_rule()) return "未設定";
    return "監視準備中";
}

std::string KaironApp::_get_next_limit_text() const { return _get_next_limit_text(services_.clock.now()); }

std::string KaironApp::_get_next_limit_text(const LocalDateTime& now) const {
    return next_limit_text(settings_.rule_records(), holidays_, now);
}

ColoredText KaironApp::_get_holiday_status() const {
    if (!path_exists(path_from_utf8(settings_.holiday_file.get()))) return {"祝日ファイルが見つかりません", RED};
    if (holidays_.empty()) return {"祝日データを読み込めません", RED};
    if (has_holiday_within_days(holidays_, services_.clock.now().date(), HOLIDAY_UPDATE_LOOKAHEAD_DAYS)) {
        return {"90日先まで祝日データあり", GREEN};
    }
    return {"祝日ファイルの更新をおすすめします", AMBER};
}

std::string KaironApp::_get_holiday_count_text() const {
    return "登録件数：" + std::to_string(holidays_.size()) + "日分";
}

std::string KaironApp::_get_holiday_year_text() const {
    std::optional<int> first;
    std::optional<int> last;
    for (const std::string& entry : holidays_.entries()) {
        const auto date = parse_date_iso(entry);
        if (!date) continue;
        if (!first || date->year < *first) first = date->year;
        if (!last || date->year > *last) last = date->year;
    }
    if (!first) return "対象年：祝日データなし";
    return "対象年：" + std::to_string(*first) + "年 - " + std::to_string(*last) + "年";
}

void KaironApp::open_survey() {
    if (survey_available()) services_.screen.open_web_address(services_.survey_url);
}

// ---- saving and closing ----

bool KaironApp::save_settings_and_clear_flag() { return _save_logic(); }

bool KaironApp::_save_logic() {
    if (!_validate_all_rule_times()) return false;
    const bool enabled = _has_enabled_rule();
    if (!save_settings()) return false;
    settings_changed_ = false;
    apply_autostart_setting(settings_.auto_start.get());
    if (!enabled) {
        emergency_mode_ = false;
        launched_from_ovix_unlock_ = false;
        _cancel_ovix_unlock_restore_timer();
        create_main_gui(gui_built_ ? services_.screen.selected_tab_index() : 0);
        services_.screen.show_message(nullptr, MessageKind::information, "設定を保存しました",
                                      "設定は保存されました。\n\n現在、有効な制限ルールはありません。\nこの状態では監視されません。\n"
                                      "監視が必要であれば、制限ルールを追加して有効にしてください。");
        return true;
    }
    load_holiday_file(true);
    emergency_mode_ = false;
    create_main_gui(gui_built_ ? services_.screen.selected_tab_index() : 0);
    if (!launch_ovix_monitor()) return false;
    launched_from_ovix_unlock_ = false;
    _cancel_ovix_unlock_restore_timer();
    return true;
}

void KaironApp::on_closing() {
    if (countdown_.is_countdown_active()) return;
    _cancel_ovix_unlock_restore_timer();
    auto end_manager = [this] {
        holiday_refresh_.cancel_update();
        services_.screen.destroy_main_window();
    };
    if (!gui_built_) {
        end_manager();
        return;
    }
    auto restart_owed_monitor = [this] {
        if (!launched_from_ovix_unlock_) return;
        launch_ovix_monitor();
        launched_from_ovix_unlock_ = false;
        _cancel_ovix_unlock_restore_timer();
    };
    if (!settings_changed_) {
        restart_owed_monitor();
        end_manager();
        return;
    }
    const MessageResult answer = services_.screen.show_message(
        nullptr, MessageKind::yes_no_cancel, "設定の保存",
        "設定が変更されています。\n\n「はい」: 設定を**保存して**終了\n「いいえ」: 設定を**保存せずに**終了\n「キャンセル」: 終了を中断");
    if (answer == MessageResult::yes) {
        if (save_settings_and_clear_flag()) {
            emergency_mode_ = false;
            end_manager();
        }
    } else if (answer == MessageResult::no) {
        emergency_mode_ = false;
        restart_owed_monitor();
        end_manager();
    }
}

// ---- the unlock restore family ----

void KaironApp::_schedule_ovix_unlock_restore_timer() {
    if (!launched_from_ovix_unlock_) return;
    _cancel_ovix_unlock_restore_timer();
    ovix_unlock_restore_timer_id_ =
        services_.timers.start_timer(OVIX_UNLOCK_SETTINGS_GRACE_MS, [this] { _restore_ovix_after_unlock_grace(); });
}

void KaironApp::_cancel_ovix_unlock_restore_timer() {
    if (ovix_unlock_restore_timer_id_ == 0) return;
    services_.timers.cancel_timer(ovix_unlock_restore_timer_id_);
    ovix_unlock_restore_timer_id_ = 0;
}

void KaironApp::_restore_ovix_after_unlock_grace() {
    ovix_unlock_restore_timer_id_ = 0;
    if (!launched_from_ovix_unlock_) return;
    if (launch_ovix_monitor()) launched_from_ovix_unlock_ = false;
}

void KaironApp::_restart_ovix_after_blocked_start() {
    if (!launched_from_ovix_unlock_) return;
    launch_ovix_monitor();
    launched_from_ovix_unlock_ = false;
    _cancel_ovix_unlock_restore_timer();
}

// ---- the rule list ----

void KaironApp::select_rule(std::optional<std::size_t> position) {
    selected_rule_index_ = position;
    rule_radio_var_.set(position ? static_cast<std::int64_t>(*position) : -1);
}

void KaironApp::select_rule_radio_action(std::size_t position) {
    if (position >= settings_.rules.size()) return;
    select_rule(position);
    services_.screen.draw_rules();
}

void KaironApp::add_new_rule_action() {
    RuleRecord record;
    record.id = static_cast<std::int64_t>(settings_.rules.size()) + 1;
    record.name = "ルール " + std::to_string(record.id);
    record.active = true;
    record.start_hour = "22";
    record.start_minute = "00";
    record.end_hour = "05";
    record.end_minute = "00";
    record.days.fill(true);
    auto rule = std::make_unique<EditableRule>(record);
    rule->watch_writes([this] { _on_setting_or_filter_change(); });
    settings_.rules.push_back(std::move(rule));
    set_changed();
    select_rule(settings_.rules.size() - 1);
    services_.screen.draw_rules();
    services_.screen.scroll_rules_to_end();
}

void KaironApp::delete_single_rule(const EditableRule* rule) {
    const auto found = std::find_if(settings_.rules.begin(), settings_.rules.end(),
                                    [rule](const auto& held) { return held.get() == rule; });
    if (found == settings_.rules.end()) return;
    const auto position = static_cast<std::size_t>(found - settings_.rules.begin());
    // Kept until its row is gone, so that no new rule can take its place in memory meanwhile.
    const std::unique_ptr<EditableRule> removed = std::move(*found);
    settings_.rules.erase(found);
    if (selected_rule_index_) {
        if (*selected_rule_index_ == position) {
            select_rule(std::nullopt);
        } else if (*selected_rule_index_ > position) {
            select_rule(*selected_rule_index_ - 1);
        }
    }
    set_changed();
    services_.screen.draw_rules();
}

void KaironApp::move_rule(int direction) {
    if (!selected_rule_index_) {
        services_.screen.show_message(nullptr, MessageKind::warning, "移動エラー", "移動するルールを選択してください。");
        return;
    }
    const auto target = static_cast<std::int64_t>(*selected_rule_index_) + direction;
    if (target < 0) {
        services_.screen.show_message(nullptr, MessageKind::warning, "移動エラー", "これ以上上に移動できません。");
        return;
    }
    if (target >= static_cast<std::int64_t>(settings_.rules.size())) {
        services_.screen.show_message(nullptr, MessageKind::warning, "移動エラー", "これ以上下に移動できません。");
        return;
    }
    std::swap(settings_.rules[*selected_rule_index_], settings_.rules[static_cast<std::size_t>(target)]);
    select_rule(static_cast<std::size_t>(target));
    services_.screen.draw_rules();
    set_changed();
}

// ---- the holiday tab ----

void KaironApp::select_holiday_file() {
    const std::optional<std::string> chosen = services_.screen.ask_holiday_file();
    if (!chosen) return;
    settings_.holiday_file.set(*chosen);
    load_holiday_file(false);
    set_changed();
}

void KaironApp::open_holiday_folder() {
    const std::string setting = settings_.holiday_file.get();
    const std::filesystem::path file = setting.empty() ? DEFAULT_CSV_PATH : path_from_utf8(setting);
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = APP_BASE_PATH;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ErrorText failure;
    if (error) {
        failure = error.message();
    } else {
        failure = services_.screen.open_folder(folder);
    }
    if (failure) error_box("エラー", "フォルダを開けませんでした: " + *failure);
}

void KaironApp::_refresh_holiday_summary_labels() {
    if (gui_built_) services_.screen.refresh_holiday_summary();
}

// ---- the holiday download ----

void KaironApp::update_holiday_file_from_cabinet_office(bool ask_confirmation) {
    holiday_refresh_.update_holiday_file_from_cabinet_office(ask_confirmation);
}

void KaironApp::check_holiday_file_update_needed() { holiday_refresh_.check_holiday_file_update_needed(); }

// ---- the test countdown ----

void KaironApp::start_test_countdown() {
    if (countdown_.is_countdown_active()) {
        services_.screen.show_message(nullptr, MessageKind::warning, "警告", "既にカウントダウンが進行中です。");
        return;
    }
    // An emptied field holds no length to count from: the test waits for one.
    const auto seconds = read_whole_number(settings_.countdown_seconds.get());
    if (!seconds) {
        services_.screen.show_message(nullptr, MessageKind::warning, "警告",
                                      "カウントダウン秒数を1〜99の数字で入力してください。");
        return;
    }
    const std::string action_type = settings_.action_type.get();
    last_check_time_ = services_.clock.now();
    services_.screen.hide_main_window();
    CountdownButtons buttons;
    buttons.stop = [this] { cancel_countdown(); };
    countdown_.lock_countdown_window(CountdownOpening{true, action_type, *seconds < 1 ? 1 : *seconds, buttons});
}

void KaironApp::cancel_countdown() {
    if (!countdown_.is_countdown_active()) return;
    // The closed window lives on until its button's handler, this one, has returned.
    countdown_.close();
    services_.screen.show_main_window();
    services_.screen.show_message(nullptr, MessageKind::information, "中断", "カウントダウンを中止しました。");
}

void KaironApp::execute_lock_action() {
    kairon::execute_lock_action(settings_.action_type.get(), services_.system_actions, services_.console, services_.screen,
                                countdown_.lock_window());
}

void KaironApp::countdown_time_skipped() { services_.screen.show_main_window(); }

void KaironApp::countdown_reached_zero() {
    execute_lock_action();
    end_test_countdown();
}

void KaironApp::end_test_countdown() {
    countdown_.close();
    services_.screen.show_main_window();
}

// ---- the password ----

void KaironApp::show_password_change_dialog(bool is_initial_setup) {
    if (!settings_.password_hash.empty() && !is_initial_setup) {
        if (!show_auth_dialog(auth_services(), settings_.password_hash, nullptr)) return;
    }
    const std::string current_hash = settings_.password_hash;
    KaironScreen::PasswordDialogHandlers handlers;
    handlers.apply = [this, is_initial_setup, current_hash](const PasswordDialogReply& reply,
                                                            std::shared_ptr<SecretText> new_password,
                                                            std::shared_ptr<SecretText> confirmation) {
        apply_password_change(reply, new_password, confirmation, is_initial_setup, current_hash);
    };
    handlers.cancel = [this, is_initial_setup] {
        if (is_initial_setup) delete_first_launch_flag();
    };
    services_.screen.run_password_change_dialog(handlers);
}

void KaironApp::apply_password_change(const PasswordDialogReply& reply, const std::shared_ptr<SecretText>& new_password,
                                      const std::shared_ptr<SecretText>& confirmation, bool is_initial_setup,
                                      const std::string& current_hash) {
    auto box = [this, &reply](MessageKind kind, const char* title, const char* text) {
        return services_.screen.show_message(reply.dialog, kind, title, text);
    };
    if (new_password->view() != confirmation->view()) {
        box(MessageKind::error, "エラー", "新しいパスワードと確認用パスワードが一致しません。");
        reply.done(false);
        return;
    }
    confirmation->wipe();
    if (!new_password->empty()) {
        // The slow hash runs off the event loop; the dialog waits for it without input.
        run_in_background<std::optional<std::string>>(
            services_.background,
            [crypto = services_.crypto, new_password] {
                std::optional<std::string> hash = make_password_hash(new_password->view(), *crypto);
                new_password->wipe();
                return hash;
            },
            [this, reply, is_initial_setup](std::optional<std::string> hash) {
                finish_password_change(reply, std::move(hash), is_initial_setup);
            });
        return;
    }
    if (!current_hash.empty()) {
        if (box(MessageKind::yes_no, "パスワード解除", "現在のパスワード設定を解除しますか？") != MessageResult::yes) {
            reply.done(true);
            return;
        }
        remove_password(reply);
        return;
    }
    if (is_initial_setup) delete_first_launch_flag();
    box(MessageKind::information, "情報", "パスワードは変更されていません。");
    reply.done(true);
}

// A registry that refuses the write keeps the password it holds, and so does the manager: its
// error is shown instead of the success, and the dialog stays open.
void KaironApp::remove_password(const PasswordDialogReply& reply) {
    if (!_save_password_hash_to_registry("")) {
        reply.done(false);
        return;
    }
    settings_.password_hash.clear();
    services_.screen.show_message(reply.dialog, MessageKind::information, "成功", "パスワードが解除されました。");
    set_changed();
    reply.done(true);
}

// The hash may come after the dialog has gone (its owner closed meanwhile): its boxes are then
// not shown over a window that is no more.
void KaironApp::finish_password_change(const PasswordDialogReply& reply, std::optional<std::string> hash,
                                       bool is_initial_setup) {
    const bool dialog_open = reply.is_open && reply.is_open();
    if (!hash) {
        // Only a failing cryptographic provider gets here; nothing is changed.
        if (dialog_open) {
            services_.screen.show_message(reply.dialog, MessageKind::error, "エラー", "パスワードハッシュの作成に失敗しました。");
        }
        reply.done(false);
        return;
    }
    if (!_save_password_hash_to_registry(*hash)) {
        reply.done(false);
        return;
    }
    settings_.password_hash = *hash;
    if (is_initial_setup) delete_first_launch_flag();
    if (dialog_open) services_.screen.show_message(reply.dialog, MessageKind::information, "成功", "パスワードが設定されました。");
    set_changed();
    reply.done(true);
}

bool KaironApp::_save_password_hash_to_registry(const std::string& hash_value) {
    const ErrorText error = services_.password_store.save_password_hash(hash_value);
    if (!error) return true;
    services_.console.print_line("Error saving password hash to registry: " + *error);
    error_box("エラー", "パスワードハッシュの保存に失敗しました。レジストリ書き込み権限を確認してください。\nエラー: " + *error);
    return false;
}

void KaironApp::show_initial_password_prompt() {
    if (!path_exists(first_launch_prompt_path_)) return;
    if (!settings_.password_hash.empty()) {
        delete_first_launch_flag();
        return;
    }
    show_password_change_dialog(true);
}

void KaironApp::delete_first_launch_flag() {
    std::error_code ignored;
    std::filesystem::remove(first_launch_prompt_path_, ignored);
}

// ---- the monitor ----

bool KaironApp::launch_ovix_monitor() {
    const std::filesystem::path path = ovix_path();
    if (!path_exists(path)) {
        services_.screen.show_message(nullptr, MessageKind::warning, "警告",
                                      "Ovix.exeが見つかりませんでした: " + path_to_utf8(path));
        return false;
    }
    services_.console.print_line("Starting Ovix.exe at: " + path_to_utf8(path));
    if (const ErrorText error = services_.launcher.start_detached(path, {})) {
        error_box("エラー", "Ovix.exeの起動に失敗しました: " + *error);
        return false;
    }
    return true;
}

void KaironApp::apply_autostart_setting(bool enable) {
    if (!services_.autostart) return;
    const std::optional<RegistryError> error = enable
                                                   ? services_.autostart->set_run_value(run_value_data(path_to_utf8(ovix_path())))
                                                   : services_.autostart->delete_run_value();
    if (!error) return;
    if (error->access_denied) {
        error_box("権限エラー", "自動起動設定の変更にはレジストリへの書き込み権限が必要です。");
    } else {
        error_box("エラー", "自動起動設定の適用に失敗しました: " + error->text);
    }
}

bool KaironApp::_check_autostart_registry() {
    if (!services_.autostart) return false;
    const std::optional<RunValue> value = services_.autostart->read_run_value();
    return value && value->is_string && run_value_names(value->data, path_to_utf8(ovix_path()));
}

}  // namespace kairon
