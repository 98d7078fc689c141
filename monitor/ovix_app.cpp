#include "ovix_app.h"

#include <cmath>

#include "calendar.h"
#include "guard_auth.h"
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
      settings_file_(services.files, services.tasks, SETTINGS_FILE_MAX_BYTES,
                     [this](const InputRead& read) { return use_settings(read); }),
      holiday_file_(services.files, services.tasks, HOLIDAY_FILE_MAX_BYTES,
                    [this](const InputRead& read) { return use_holidays(read); }),
      guard_history_(
          [this](std::string_view line) -> ErrorText {
              if (!guard_link_) return std::string("no guard");
              return guard_link_->record(line);
          },
          services.history_storage),
      history_(config_directory(services.environment, app_base_path),
               MonitorHistoryServices{services.clock, services.console,
                                      services.guard ? static_cast<HistoryStorage&>(guard_history_) : services.history_storage,
                                      services.system_times, services.guard != nullptr}),
      countdown_(CountdownServices{services.clock, services.timers, services.console, services.screen, services.releases},
                 *this) {
    settings_.holiday_file = path_to_utf8(DEFAULT_CSV_PATH);
    config_path_ = get_config_path(services_.environment, APP_BASE_PATH, CONFIG_FILE);
    if (services_.guard) {
        guard_link_.emplace(services_.guard, services_.timers, services_.tasks, services_.console,
                            [this](const std::optional<GuardShown>& shown) { show_guard_countdown(shown); });
    }
    // Before the settings are read: the watch of outside changes starts from the history.
    history_.record_start();
    load_settings();
    load_holiday_file();
    password_hash_ = services_.password_store.load_password_hash();
    // The start ends once the files are read: a slow read is no gap before the first check.
    last_check_time_ = services_.clock.now();
    if (guard_link_) guard_link_->start();
    start_rule_check_timer();
}

void OvixApp::ending(StopReason reason) {
    history_.record_stop(reason);
    if (guard_link_) guard_link_->goodbye(reason);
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

void OvixApp::arm_rule_check_timer(int delay_ms) {
    check_timer_id_ = services_.timers.start_timer(delay_ms, [this] {
        check_timer_id_ = 0;
        check_rules();
    });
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
    const LocalDateTime started = services_.clock.now();
    const double time_diff = seconds_between(started, last_check_time_);
    if (time_diff > TIME_SKIP_SECONDS) {
        services_.console.print_line("Time skip detected: " + format_float(time_diff) + " seconds. Resetting state.");
        countdown_.reset_countdown_state();
    }

    load_settings();
    load_holiday_file();
    history_.check();
    // Taken after the reads: however long they took, they are no gap between this check and the
    // first tick of a countdown that it opens.
    const LocalDateTime now = services_.clock.now();
    last_check_time_ = now;

    // In protected mode the countdowns are the guard's: the monitor shows what the guard tells it.
    if (guard_link_) {
        arm_rule_check_timer();
        return;
    }
    if (phase_ == MonitorPhase::snoozed) {
        if (now < snooze_until_) {
            arm_rule_check_timer();
            return;
        }
        phase_ = MonitorPhase::checking;
    }
    if (settings_.active_rules_data.empty()) {
        arm_rule_check_timer();
        return;
    }
    if (_is_rule_satisfied(now)) {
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

bool OvixApp::load_settings() {
    const LoadResult& result = settings_file_.refresh(config_path_);
    if (result.status == LoadStatus::failed) services_.console.print_line("Error loading settings: " + result.error);
    return result.status == LoadStatus::loaded;
}

LoadResult OvixApp::use_settings(const InputRead& read) {
    // A file that went away is a content too: the history tells its deletion as it tells an edit.
    if (read.status == LoadStatus::missing) history_.settings_read({});
    if (read.status != LoadStatus::loaded) return {read.status, read.error, std::nullopt};
    history_.settings_read(read.bytes);
    LoadResult result = apply_monitor_settings_bytes(read.bytes, settings_);
    compiled_rules_ = CompiledRules(settings_.active_rules_data);
    return result;
}

std::filesystem::path OvixApp::holiday_path() const {
    if (services_.guard) return DEFAULT_CSV_PATH;
    return path_from_utf8(settings_.holiday_file);
}

bool OvixApp::load_holiday_file() {
    const LoadResult& result = holiday_file_.refresh(holiday_path());
    if (result.status == LoadStatus::failed) services_.console.print_line("Error loading holiday file: " + result.error);
    return result.status == LoadStatus::loaded;
}

LoadResult OvixApp::use_holidays(const InputRead& read) {
    holidays_.clear();
    if (read.status != LoadStatus::loaded) return {read.status, read.error, std::nullopt};
    try {
        add_holiday_dates_lenient(read.bytes, holidays_);
    } catch (const std::exception& error) {
        holidays_.clear();
        return {LoadStatus::failed, error.what(), std::nullopt};
    }
    return {LoadStatus::loaded, {}, std::nullopt};
}

bool OvixApp::_is_rule_satisfied(const LocalDateTime& now) const {
    return compiled_rules_.is_satisfied(holidays_, now);
}

// A countdown that was already open is only raised: it is no new limit reached.
void OvixApp::lock_countdown_window() {
    phase_ = MonitorPhase::counting;
    const bool already_open = countdown_.lock_window() != nullptr;
    // The rule that the check found in force, at the check's time.
    const auto rule = compiled_rules_.rule_in_force(holidays_, last_check_time_);
    const std::int64_t seconds = countdown_start_value();
    countdown_.lock_countdown_window(CountdownOpening{false, settings_.action_type, seconds, countdown_buttons()});
    if (already_open || !countdown_.lock_window() || !rule) return;
    history_.record(history::CountdownStarted{rule->start, rule->end, seconds});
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
bool OvixApp::authenticate(PasswordPlace place) {
    // In protected mode the guard alone knows the password, counts the guesses and records the
    // wrong ones.
    if (services_.guard) {
        return show_guard_auth_dialog(GuardAuthServices{services_.screen, services_.tasks, services_.guard}, place,
                                      countdown_.lock_window());
    }
    password_hash_ = services_.password_store.load_password_hash();
    const AuthServices auth{services_.screen, services_.tasks, services_.crypto, services_.password_store,
                            services_.console};
    return show_auth_dialog(auth, password_hash_, countdown_.lock_window(), DEFAULT_AUTH_MESSAGE,
                            [this, place] { history_.record(history::PasswordRefused{place}); });
}

// The guard's countdown, as its beat's answer has it: opened when none is shown, set to the
// guard's seconds when the two differ, closed when the guard has none (an extension, the rule's
// end, the action taken).
void OvixApp::show_guard_countdown(const std::optional<GuardShown>& shown) {
    if (phase_ == MonitorPhase::halted) return;
    if (!shown) {
        if (countdown_.lock_window()) countdown_.close();
        phase_ = MonitorPhase::checking;
        return;
    }
    if (!countdown_.lock_window()) {
        phase_ = MonitorPhase::counting;
        settings_.action_type = shown->action_type;
        countdown_.lock_countdown_window(
            CountdownOpening{false, shown->action_type, shown->seconds < 1 ? 1 : shown->seconds, countdown_buttons()});
        return;
    }
    if (std::llabs(countdown_.remaining() - shown->seconds) > 1) countdown_.resume_from(shown->seconds);
}

void OvixApp::extend_countdown(int minutes) {
    if (guard_link_) {
        const auto request = [minutes](std::string_view entry) { return guard_extend_request(entry, minutes); };
        if (!show_guard_auth_dialog(GuardAuthServices{services_.screen, services_.tasks, services_.guard}, request,
                                    countdown_.lock_window())) {
            return;
        }
        countdown_.close();
        phase_ = MonitorPhase::checking;
        services_.screen.show_message(nullptr, MessageKind::information, "一時延長", std::to_string(minutes) + "分延長しました。");
        return;
    }
    if (!authenticate(PasswordPlace::extend)) return;
    history_.record(history::Extended{minutes});
    set_snooze_until(services_.clock.now().plus_minutes(minutes));
    countdown_.close();
    start_rule_check_timer();
    services_.screen.show_message(nullptr, MessageKind::information, "一時延長",
                                  std::to_string(minutes) + "分延長しました。");
}

void OvixApp::cancel_countdown() {
    const bool granted = guard_link_ ? show_guard_auth_dialog(GuardAuthServices{services_.screen, services_.tasks, services_.guard},
                                                              guard_unlock_request, countdown_.lock_window())
                                     : authenticate(PasswordPlace::unlock);
    if (!granted) return;
    // From here on the monitor either ends or stays halted: no rule check starts again in this
    // process.
    phase_ = MonitorPhase::halted;
    countdown_.close();
    // In protected mode the guard has started the manager itself, with a token it keeps.
    if (guard_link_) {
        history_.record(history::Unlocked{});
        ending(StopReason::unlock);
        services_.screen.close_main_window();
        return;
    }
    const std::filesystem::path kairon = APP_BASE_PATH / "Kairon.exe";
    std::error_code ignored;
    if (!std::filesystem::exists(kairon, ignored)) {
        services_.screen.show_message(nullptr, MessageKind::error, "エラー",
                                      "Kairon.exeが見つかりませんでした: " + path_to_utf8(kairon));
        return;
    }
    services_.console.print_line("Starting Kairon.exe at: " + path_to_utf8(kairon));
    const Expected<std::string> token = _create_unlock_auth_token(
        get_config_path(services_.environment, APP_BASE_PATH, UNLOCK_AUTH_FILE), *services_.crypto, services_.clock);
    const ErrorText error =
        token ? services_.launcher.start_detached(kairon, {FROM_OVIX_UNLOCK_SWITCH, UNLOCK_TOKEN_OPTION, *token})
              : ErrorText(token.error());
    if (error) {
        services_.screen.show_message(nullptr, MessageKind::error, "エラー", "Kairon.exeの起動に失敗しました: " + *error);
        return;
    }
    history_.record(history::Unlocked{});
    ending(StopReason::unlock);
    services_.screen.close_main_window();
}

void OvixApp::execute_lock_action() {
    if (const ErrorText failure = carry_out_recorded_action()) report_action_failure(*failure);
}

// The action is recorded as done just before the system is asked, with the time it began; a
// failure adds its own line. An action that was not asked of the system (an unknown type) is not
// recorded. Returns the text of the error box when it failed.
ErrorText OvixApp::carry_out_recorded_action() {
    const std::optional<HistoryAction> action = history_action_from_type(settings_.action_type);
    const ActionOutcome outcome =
        carry_out_action(settings_.action_type, services_.system_actions, services_.console, [&] {
            if (action) history_.record(history::ActionTaken{*action, true, ""});
        });
    if (outcome.attempted && outcome.error && action) history_.record(history::ActionTaken{*action, false, *outcome.error});
    return outcome.message;
}

void OvixApp::countdown_time_skipped(double seconds) {
    history_.record(history::TimeSkip{std::llround(seconds)});
    phase_ = MonitorPhase::checking;
    // The check runs from the event loop, not from inside the tick that found the gap, which may
    // be the first tick of a countdown that a check has just opened.
    if (check_timer_id_ == 0) arm_rule_check_timer(0);
}

// The next check is under way before any error box is shown: a box that nobody answers must not
// hold up the enforcement.
void OvixApp::countdown_reached_zero() {
    ErrorText failure;
    // The guard decided that the rule is in force; it takes the action itself unless it hears
    // that the monitor did.
    if (guard_link_) {
        failure = carry_out_recorded_action();
        if (!failure) guard_link_->action_taken();
        countdown_.close();
        phase_ = MonitorPhase::checking;
        if (failure) report_action_failure(*failure);
        return;
    }
    if (_is_rule_satisfied(services_.clock.now())) {
        failure = carry_out_recorded_action();
    } else {
        services_.console.print_line("Action cancelled: Rule is no longer satisfied at execution time.");
    }
    countdown_.close();
    phase_ = MonitorPhase::checking;
    start_rule_check_timer();
    if (failure) report_action_failure(*failure);
}

// Over the hidden main window, which outlives every countdown; while one such box waits for an
// answer, later failures are not stacked on it.
void OvixApp::report_action_failure(const std::string& text) {
    if (action_failure_shown_) return;
    action_failure_shown_ = true;
    services_.screen.show_message(nullptr, MessageKind::error, ACTION_ERROR_TITLE, text);
    action_failure_shown_ = false;
}

}  // namespace kairon
