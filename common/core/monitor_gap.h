// When the monitor was not running: it keeps its last sign of life in monitor.alive, and at its
// start it compares that and its newest lines in the history with the system's boot and last
// shutdown, so that a monitor ended by force, or by a close request, while the PC ran leaves a
// monitor_gap line.
#pragma once

#include <cstdint>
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

// The system's own clocks, which the person at the PC cannot set.
class SystemTimes {
public:
    virtual ~SystemTimes() = default;
    // How long the system has been running; sleep counts (GetTickCount64 on Windows). With Fast
    // Startup a shutdown does not reset it.
    virtual double uptime_seconds() const = 0;
    // The time the system has been awake: it stands still while the PC sleeps
    // (QueryUnbiasedInterruptTime on Windows).
    virtual double awake_seconds() const = 0;
    // When Windows last shut down or restarted, in UTC seconds, as it recorded it; nothing when
    // it is not known.
    virtual std::optional<std::int64_t> last_shutdown_unix_seconds() const = 0;
};

enum class AliveRefresh { not_due, written, failed };

// The monitor's sign of life: monitor.alive holds the time of its last rewrite in the form of the
// history's "time", nothing else.
class MonitorAlive {
public:
    MonitorAlive(std::filesystem::path folder, const Clock& clock, HistoryStorage& storage = system_history_storage());

    // Whether a rewrite is due: at the first call, then once a minute has passed since the last
    // attempt by the UTC clock, either way, so that a clock set back does not stop the rewrites.
    bool due() const;
    // At the start and at every rule check: rewrites the file in place when due. A failure is
    // tried again a minute later.
    AliveRefresh refresh();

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

// What the system says about the time since the monitor's last sign of life.
struct SystemSince {
    double uptime_seconds = 0;
    std::optional<std::int64_t> last_shutdown_unix_seconds;
};

// The gap to record at the monitor's start, before its monitor_started, or nothing.
//
// The history says whether the monitor's previous run ended as it should: its newest line of
// monitor_started, monitor_stopped or history_cleared. Lines of the manager (a save after an
// unlock) and unreadable lines do not count.
// - monitor_stopped by the unlock, the setup program or the end of the Windows session: no gap.
// - monitor_stopped by a close request, monitor_started, or none of the three in what was read (a
//   history deleted or filled with junk): the previous run may have been ended from outside.
// - history_cleared: the same, but only when the monitor lived on after the clearing, since a
//   monitor that had stopped before does not write its stop again.
// Its last sign of life is the later of the alive time and its newest line in the history, each
// only when it is not after now. Without a usable alive time the gap is marked as estimated
// (unless it begins at a close request, whose time is exact).
// The gap ends at the system's last shutdown when that lies between the sign of life and now
// (with Fast Startup the uptime runs on across it); otherwise it ends now, when the system has
// been running since before the sign of life, and there is none when it booted later.
std::optional<history::MonitorGap> decide_monitor_gap(const std::vector<HistoryEntry>& newest_first,
                                                      const std::optional<HistoryTime>& alive, const HistoryTime& now,
                                                      const SystemSince& system);

// The monitor's start in the history, after its single-instance check and before it records
// anything else: reads the history and monitor.alive, records monitor_gap when there was one, then
// monitor_started; the caller rewrites monitor.alive only then. Returns the history as read, from
// which the monitor takes what else it needs (last_recorded_settings_hash).
HistoryReadResult record_monitor_start(const std::filesystem::path& folder, HistoryWriter& writer, const Clock& clock,
                                       const SystemTimes& system,
                                       HistoryStorage& storage = system_history_storage());

}  // namespace kairon
