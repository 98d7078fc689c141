#include "ovix_app.h"

#include "calendar.h"
#include "number_format.h"
#include "paths.h"
#include "restriction_actions.h"
#include "unlock_token.h"

namespace kairon {

OvixApp::OvixApp(const OvixServices& services, const std::filesystem::path& app_base_path)
    : services_(services),
      APP_BASE_PATH(app_base_path),
      DEFAULT_CSV_PATH(config_directory(services.environment, app_base_path) / DEFAULT_CSV_PATH_FILENAME),
      last_check_time_(services.clock.now()),
      countdown_(CountdownServices{services.clock, services.timers, services.console, services.screen, services.releases},
                 *this) {
    settings_.holiday_file = path_to_utf8(DEFAULT_CSV_PATH);
    config_path_ = get_config_path(services_.environment, APP_BASE_PATH, CONFIG_FILE);
    load_settings();
    load_holiday_file();
    password_hash_ = services_.password_store.load_password_hash();
    start_rule_check_timer();
}

OvixApp::~OvixApp() { stop_rule_check_timer(); }

void OvixApp::start_rule_check_timer() {
    if (check_timer_id_ != 0 || phase_ == MonitorPhase::counting || phase_ == MonitorPhase::halted) return;
    check_rules();
}

void OvixApp::stop_rule_check_timer() {
    if (check_timer_id_ == 0) return;
    services_.timers.cancel_timer(check_timer_id_);
    check_timer_id_ = 0;
}

void OvixApp::arm_rule_check_timer() {
    check_timer_id_ = services_.timers.start_timer(RULE_CHECK_INTERVAL_MS, [this] { check_rules(); });
}

// Whatever one check throws (an allocation that fails, a window that cannot be made) is reported,
// and the checks go on: nothing may end the loop and with it the restriction.
void OvixApp::check_rules() {
    try {
        run_rule_check();
    } catch (const std::exception& error) {
        recover_from_failed_check(error.what());
    } catch (...) {
        recover_from_failed_check("unknown error");
    }
}

void OvixApp::recover_from_failed_check(const std::string& error) {
    services_.console.print_line("Error during rule check: " + error);
    if (countdown_.is_countdown_active()) return;  // the countdown opened; its end checks again
    if (phase_ == MonitorPhase::counting) phase_ = MonitorPhase::checking;
    if (check_timer_id_ == 0) arm_rule_check_timer();
}

void OvixApp::run_rule_check() {
    const LocalDateTime now = services_.clock.now();
    const double time_diff = seconds_between(now, last_check_time_);
    if (time_diff > TIME_SKIP_SECONDS) {
        services_.console.print_line("Time skip detected: " + format_float(time_diff) + " seconds. Resetting state.");
        countdown_.reset_countdown_state();
    }
    last_check_time_ = now;

    load_settings();
    load_holiday_file();

    if (phase_ == MonitorPhase::snoozed) {
        if (services_.clock.now() < snooze_until_) {
            arm_rule_check_timer();
            return;
        }
        phase_ = MonitorPhase::checking;
    }
    if (settings_.active_rules_data.empty()) {
        arm_rule_check_timer();
        return;
    }
    if (_is_rule_satisfied(services_.clock.now())) {
        stop_rule_check_timer();
        lock_countdown_window();
        return;
    }
    arm_rule_check_timer();
}

std::optional<LocalDateTime> OvixApp::snooze_until() const {
    if (phase_ != MonitorPhase::snoozed) return std::nullopt;
    return snooze_until_;
}

void OvixApp::set_snooze_until(const LocalDateTime& until) {
    snooze_until_ = until;
    phase_ = MonitorPhase::snoozed;
}

namespace {

// The read of the file at `path`, or the last one when the file is still the version it read.
template <class Read>
const LoadResult& read_unless_unchanged(LastRead& last, const std::filesystem::path& path, Read read) {
    const std::optional<FileStamp> now = regular_file_stamp(path);
    if (!now || !last.result.stamp || *last.result.stamp != *now || last.path != path) {
        last.path = path;
        last.result = read();
    }
    return last.result;
}

}  // namespace

bool OvixApp::load_settings() {
    const LoadResult& result = read_unless_unchanged(settings_read_, config_path_, [&] {
        LoadResult read = read_monitor_settings(config_path_, settings_);
        compiled_rules_ = CompiledRules(settings_.active_rules_data);
        return read;
    });
    if (result.status == LoadStatus::failed) services_.console.print_line("Error loading settings: " + result.error);
    return result.status == LoadStatus::loaded;
}

bool OvixApp::load_holiday_file() {
    const std::filesystem::path path = path_from_utf8(settings_.holiday_file);
    const LoadResult& result =
        read_unless_unchanged(holidays_read_, path, [&] { return read_holiday_file_lenient(path, holidays_); });
    if (result.status == LoadStatus::failed) services_.console.print_line("Error loading holiday file: " + result.error);
    return result.status == LoadStatus::loaded;
}

bool OvixApp::_is_rule_satisfied(const LocalDateTime& now) const {
    return compiled_rules_.is_satisfied(holidays_, now);
}

void OvixApp::lock_countdown_window() {
    phase_ = MonitorPhase::counting;
    countdown_.lock_countdown_window(CountdownOpening{false, settings_.action_type, countdown_start_value(), countdown_buttons()});
}

// A start value below 1 would make the first tick the zero step, whose rule check would open the
// next countdown from inside it, for ever; one second keeps the loop returning to the event loop.
std::int64_t OvixApp::countdown_start_value() const { return settings_.countdown_seconds < 1 ? 1 : settings_.countdown_seconds; }

CountdownButtons OvixApp::countdown_buttons() {
    CountdownButtons buttons;
    buttons.extend = [this](int minutes) { extend_countdown(minutes); };
    buttons.unlock = [this] { cancel_countdown(); };
    return buttons;
}

// The countdown goes on behind the password dialog; when it reaches zero, the dialog closes
// with its window and answers false, so nothing below runs for a countdown that has ended.
bool OvixApp::authenticate() {
    password_hash_ = services_.password_store.load_password_hash();
    const AuthServices auth{services_.screen, services_.tasks, services_.crypto, services_.password_store,
                            services_.console};
    return show_auth_dialog(auth, password_hash_, countdown_.lock_window());
}

void OvixApp::extend_countdown(int minutes) {
    if (!authenticate()) return;
    set_snooze_until(services_.clock.now().plus_minutes(minutes));
    countdown_.close();
    start_rule_check_timer();
    services_.screen.show_message(nullptr, MessageKind::information, "一時延長",
                                  std::to_string(minutes) + "分延長しました。");
}

void OvixApp::cancel_countdown() {
    if (!authenticate()) return;
    // From here on the monitor either ends or stays halted: no rule check starts again in this
    // process.
    phase_ = MonitorPhase::halted;
    countdown_.close();
    const std::filesystem::path kairon = APP_BASE_PATH / "Kairon.exe";
    std::error_code ignored;
    if (!std::filesystem::exists(kairon, ignored)) {
        services_.screen.show_message(nullptr, MessageKind::error, "エラー",
                                      "Kairon.exeが見つかりませんでした: " + path_to_utf8(kairon));
        return;
    }
    services_.console.print_line("Starting Kairon.exe at: " + path_to_utf8(kairon));
    std::optional<std::string> error;
    try {
        const std::string token = _create_unlock_auth_token(
            get_config_path(services_.environment, APP_BASE_PATH, UNLOCK_AUTH_FILE), *services_.crypto, services_.clock);
        error = services_.launcher.start_detached(kairon, {FROM_OVIX_UNLOCK_SWITCH, UNLOCK_TOKEN_OPTION, token});
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (error) {
        services_.screen.show_message(nullptr, MessageKind::error, "エラー", "Kairon.exeの起動に失敗しました: " + *error);
        return;
    }
    services_.screen.close_main_window();
}

void OvixApp::execute_lock_action() {
    kairon::execute_lock_action(settings_.action_type, services_.system_actions, services_.console, services_.screen,
                                countdown_.lock_window());
}

void OvixApp::countdown_time_skipped() {
    phase_ = MonitorPhase::checking;
    start_rule_check_timer();
}

void OvixApp::countdown_reached_zero() {
    if (_is_rule_satisfied(services_.clock.now())) {
        execute_lock_action();
    } else {
        services_.console.print_line("Action cancelled: Rule is no longer satisfied at execution time.");
    }
    countdown_.close();
    phase_ = MonitorPhase::checking;
    start_rule_check_timer();
}

}  // namespace kairon
