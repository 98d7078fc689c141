/*
 * Starts the monitor, registers it for log-on and repays the restart owed after an unlock. The
 * debt is held in duty_, which the constructor sets to Owed only for an unlock; a successful timed
 * start, a close or settle() moves it to Settled. From then on, the methods that arm, cancel or
 * repay return without effect.
 */
#include "monitor_hand_off.h"

#include <utility>

#include "errors.h"
#include "file_io.h"
#include "paths.h"

namespace kairon {

MonitorHandOff::MonitorHandOff(bool launched_from_ovix_unlock, std::filesystem::path ovix_path,
                               const MonitorHandOffServices& services)
    : ovix_path_(std::move(ovix_path)), services_(services) {
    if (launched_from_ovix_unlock) duty_ = Owed{};
}

// The armed callback captures this, so it must not outlive the object.
MonitorHandOff::~MonitorHandOff() { cancel_ovix_unlock_restore_timer(); }

bool MonitorHandOff::launch_ovix_monitor() {
    const std::string path = path_to_utf8(ovix_path_);
    if (!path_exists(ovix_path_)) {
        services_.messages.show_message(nullptr, MessageKind::warning, "警告", "Ovix.exeが見つかりませんでした: " + path);
        return false;
    }
    services_.console.print_line("Starting Ovix.exe at: " + path);
    if (const ErrorText error = services_.launcher.start_detached(ovix_path_, {})) {
        services_.messages.show_message(nullptr, MessageKind::error, "エラー", "Ovix.exeの起動に失敗しました: " + *error);
        return false;
    }
    return true;
}

void MonitorHandOff::apply_autostart_setting(bool enable) {
    if (!services_.autostart) return;
    const std::optional<RegistryError> error = enable
                                                   ? services_.autostart->set_run_value(run_value_data(path_to_utf8(ovix_path_)))
                                                   : services_.autostart->delete_run_value();
    if (!error) return;
    if (error->access_denied) {
        services_.messages.show_message(nullptr, MessageKind::error, "権限エラー",
                                        "自動起動設定の変更にはレジストリへの書き込み権限が必要です。");
    } else {
        services_.messages.show_message(nullptr, MessageKind::error, "エラー",
                                        "自動起動設定の適用に失敗しました: " + error->text);
    }
}

bool MonitorHandOff::check_autostart_registry() {
    if (!services_.autostart) return false;
    const std::optional<RunValue> value = services_.autostart->read_run_value();
    // A missing value, or one that is not a string, counts as not registered.
    return value && value->is_string && run_value_names(value->data, path_to_utf8(ovix_path_));
}

void MonitorHandOff::schedule_ovix_unlock_restore_timer() {
    if (!owes_restart()) return;
    // Arming over a live timer would overwrite its id and leave it running with no way to cancel
    // it.
    cancel_ovix_unlock_restore_timer();
    std::get<Owed>(duty_).restore_timer =
        services_.timers.start_timer(OVIX_UNLOCK_SETTINGS_GRACE_MS, [this] { _restore_ovix_after_unlock_grace(); });
}

void MonitorHandOff::cancel_ovix_unlock_restore_timer() {
    Owed* owed = std::get_if<Owed>(&duty_);
    if (!owed || owed->restore_timer == 0) return;
    // The id becomes 0 before the call, so a repeated cancel stops at the check above.
    services_.timers.cancel_timer(std::exchange(owed->restore_timer, 0));
}

// The manager goes on: a monitor that cannot be started is left to the close to try again, and
// the timer is not armed again.
void MonitorHandOff::_restore_ovix_after_unlock_grace() {
    Owed* owed = std::get_if<Owed>(&duty_);
    if (!owed) return;
    // The timer has fired, so its id is spent. If the launch fails, duty_ stays Owed with id 0 and
    // start_owed_monitor can still try.
    owed->restore_timer = 0;
    if (launch_ovix_monitor()) duty_ = Settled{};
}

void MonitorHandOff::start_owed_monitor() {
    if (!owes_restart()) return;
    cancel_ovix_unlock_restore_timer();
    // Settled comes before the launch because a failed launch shows a box; a second call arriving
    // meanwhile finds nothing owed and starts no second monitor.
    duty_ = Settled{};
    launch_ovix_monitor();
}

void MonitorHandOff::settle() {
    if (!owes_restart()) return;
    cancel_ovix_unlock_restore_timer();
    duty_ = Settled{};
}

}  // namespace kairon
