// The monitor's part of the activity history: its start with the gap decision, its sign of life
// at every check, a stall of its own, the settings file's changes made outside the manager, and
// the events of its countdown. Nothing here stands in the way of the enforcement: a failed write
// prints one diagnostic line and the monitor goes on.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "history_event.h"
#include "history_file.h"
#include "monitor_gap.h"
#include "ports.h"
#include "settings_change_watch.h"

namespace kairon {

// Checks that lie further apart than this by the wall clock and by the awake time alike mean
// that the monitor stood still while the PC ran (suspended, or blocked in a read).
inline constexpr double MONITOR_STALL_SECONDS = 60.0;

struct MonitorHistoryServices {
    const Clock& clock;
    Console& console;
    HistoryStorage& storage;
    const SystemTimes& system_times;
    // In protected mode the guard hears the monitor's sign of life and tells how it ended: the
    // monitor keeps no monitor.alive and decides no gaps of its own.
    bool guarded = false;
};

class MonitorHistory {
public:
    // `folder`: the configuration directory.
    MonitorHistory(std::filesystem::path folder, const MonitorHistoryServices& services);
    MonitorHistory(const MonitorHistory&) = delete;
    MonitorHistory& operator=(const MonitorHistory&) = delete;

    // After the single-instance check, before the settings are read: the gap when there was one,
    // monitor_started, and the first sign of life.
    void record_start();
    // At every rule check: a stall since the last check, the start again after an end of session
    // that did not end the process, the sign of life when it is due, and the decision about a
    // settings content that has waited long enough.
    void check();
    // At every tick of a countdown, during which no rule check runs: a stall, and the sign of
    // life when due.
    void tick();
    // The bytes of Kairon.json each time the monitor has read a new content; empty when the file
    // is not there.
    void settings_read(std::string_view bytes);
    // monitor_stopped, once, whichever way the monitor ends first. Only an end of the session may
    // be followed by another reason: a monitor that lives on after it was not ended by it.
    void record_stop(StopReason reason);
    void record(const HistoryEvent& event);

private:
    // A moment of the monitor's loop by the wall clock and by the system's awake time.
    struct Beat {
        HistoryTime time;
        double unix_seconds;
        double awake_seconds;
    };

    void beat();
    void refresh_alive();
    void decide_settings_change();

    std::filesystem::path folder_;
    MonitorHistoryServices services_;
    HistoryWriter writer_;
    MonitorAlive alive_;
    std::optional<SettingsChangeWatch> watch_;
    std::optional<StopReason> stopped_;
    std::optional<Beat> last_beat_;
    bool alive_unwritable_recorded_ = false;
};

}  // namespace kairon
