// The manager's part in the monitor's life: starting Ovix.exe, its log-on registration, and the
// restart that a manager opened by the countdown's unlock owes the monitor that handed over and
// ended. That duty is one state: none (an ordinary start), owed (with the restore timer while it
// is armed), or settled (the monitor was started again, or a save without enabled rules let it go).
#pragma once

#include <filesystem>
#include <variant>

#include "autostart.h"
#include "ports.h"
#include "process_launcher.h"
#include "ui_ports.h"

namespace kairon {

// The manager opened by an unlock starts the monitor by itself this long after its first build.
inline constexpr int OVIX_UNLOCK_SETTINGS_GRACE_MS = 300000;

struct MonitorHandOffServices {
    Timers& timers;
    Console& console;
    MessageBoxes& messages;
    ProcessLauncher& launcher;
    AutostartRegistry* autostart;  // null on a platform without a registry
};

class MonitorHandOff {
public:
    // `launched_from_ovix_unlock`: the monitor handed over and ended, and is owed a restart.
    MonitorHandOff(bool launched_from_ovix_unlock, std::filesystem::path ovix_path, const MonitorHandOffServices& services);
    ~MonitorHandOff();
    MonitorHandOff(const MonitorHandOff&) = delete;
    MonitorHandOff& operator=(const MonitorHandOff&) = delete;

    // Starts Ovix.exe detached; false after its warning or error box.
    bool launch_ovix_monitor();
    // Registers Ovix.exe for log-on, or removes the registration; failures are shown, not returned.
    void apply_autostart_setting(bool enable);
    // Whether the Run value names this installation's Ovix.exe.
    bool check_autostart_registry();

    // Arms the restore timer while a restart is owed: called once, after the first build.
    void schedule_ovix_unlock_restore_timer();
    // Every close request begins here: the duty stays, to be done by the close or a later one.
    void cancel_ovix_unlock_restore_timer();
    // The manager ends (a refused gate, a close): the monitor owed is started, and the duty is
    // done whether or not it could be.
    void start_owed_monitor();
    // A save let the duty go: it started the monitor itself, or there is no rule to watch.
    void settle();

    bool owes_restart() const { return std::holds_alternative<Owed>(duty_); }
    bool has_restore_timer() const { return owes_restart() && std::get<Owed>(duty_).restore_timer != 0; }
    const std::filesystem::path& ovix_path() const { return ovix_path_; }

private:
    struct NoDuty {};
    struct Owed {
        TimerId restore_timer = 0;  // 0 while not armed
    };
    struct Settled {};

    void _restore_ovix_after_unlock_grace();

    std::filesystem::path ovix_path_;
    MonitorHandOffServices services_;
    std::variant<NoDuty, Owed, Settled> duty_;
};

}  // namespace kairon
