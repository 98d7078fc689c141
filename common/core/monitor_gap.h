// When the monitor was not running: it keeps its last sign of life in monitor.alive, and at its
// start it compares that with the system's boot time and with the history, so that a monitor that
// was ended by force while the PC ran leaves a monitor_gap line. A PC that was shut down or
// restarted in between booted after the last sign of life and leaves none.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "history_event.h"
#include "history_file.h"
#include "ports.h"

namespace kairon {

inline constexpr std::string_view MONITOR_ALIVE_FILE = "monitor.alive";
inline constexpr double MONITOR_ALIVE_INTERVAL_SECONDS = 60.0;

// How long the system has been running; sleep counts (GetTickCount64 on Windows).
class SystemUptime {
public:
    virtual ~SystemUptime() = default;
    virtual double uptime_seconds() const = 0;
};

// The monitor's sign of life: monitor.alive holds the time of its last rewrite in the form of the
// history's "time", nothing else.
class MonitorAlive {
public:
    MonitorAlive(std::filesystem::path folder, const Clock& clock, HistoryStorage& storage = system_history_storage());

    // Whether a rewrite is due: at the first call, then once a minute has passed since the last
    // attempt by the UTC clock, either way, so that a clock set back does not stop the rewrites.
    bool due() const;
    // At the start and at every rule check: rewrites the file in place when due. A failure is
    // ignored (the next attempt comes a minute later); true when it was written.
    bool refresh();

    std::filesystem::path path() const { return folder_ / MONITOR_ALIVE_FILE; }

private:
    std::filesystem::path folder_;
    const Clock& clock_;
    HistoryStorage& storage_;
    std::optional<double> last_attempt_;  // UTC seconds
};

// The time in monitor.alive; nothing when the file is missing, cannot be read or does not hold
// exactly a time (white space around it aside).
std::optional<HistoryTime> read_monitor_alive(const std::filesystem::path& folder,
                                              HistoryStorage& storage = system_history_storage());

// The gap to record at the monitor's start, before its monitor_started, or nothing.
//
// The history says whether the monitor's previous run ended as it should: its newest line of
// monitor_started, monitor_stopped or history_cleared. Lines of the manager (a save after an
// unlock) and unreadable lines do not count.
// - monitor_stopped: it ended by the unlock or a close request: no gap.
// - monitor_started, or none of the three in what was read (a history deleted or filled with
//   junk): the previous run may have been ended by force.
// - history_cleared: the same, but only when the monitor lived on after the clearing (its alive
//   time is later), since a monitor that had stopped before does not write monitor_stopped again.
// Then a gap from the alive time to now is recorded when the system booted before the alive
// time (the same boot: the PC ran on while the monitor did not). No alive time, a boot after it,
// or an alive time after now (a clock set back since, where no span can be told) record nothing.
std::optional<history::MonitorGap> decide_monitor_gap(const std::vector<HistoryEntry>& newest_first,
                                                      const std::optional<HistoryTime>& alive, const HistoryTime& now,
                                                      double uptime_seconds);

// The monitor's start in the history, after its single-instance check and before it records
// anything else: reads the history and monitor.alive, records monitor_gap when there was one, then
// monitor_started, and only then rewrites monitor.alive. Returns the history as read, from which
// the monitor takes what else it needs (last_recorded_settings_hash).
HistoryReadResult record_monitor_start(const std::filesystem::path& folder, HistoryWriter& writer, MonitorAlive& alive,
                                       const Clock& clock, const SystemUptime& uptime,
                                       HistoryStorage& storage = system_history_storage());

}  // namespace kairon
