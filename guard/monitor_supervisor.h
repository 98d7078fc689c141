// The guard keeps exactly one monitor of its own in every session of a restricted account: it
// starts one where none runs, starts it again when it ends, and ends every other Ovix.exe there.
// Sessions of other accounts (the parent's) get none.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard_system.h"
#include "history_event.h"
#include "ports.h"

namespace kairon {

// How often the sessions are looked at, also without a notification of a change.
inline constexpr double GUARD_SESSION_CHECK_SECONDS = 5.0;
// A monitor is started again at once, but not sooner than this after its last start in the same
// session, so that one that cannot run does not keep the processor busy.
inline constexpr double MONITOR_RESTART_SECONDS = 1.0;

// What the supervisor reports, for the history and the diagnostics.
class MonitorEvents {
public:
    virtual ~MonitorEvents() = default;
    virtual void monitor_ended(SessionId session, MonitorEnd how) = 0;
};

class MonitorSupervisor {
public:
    // `restricted_sids`: the accounts whose sessions get a monitor.
    MonitorSupervisor(std::set<std::string> restricted_sids, GuardSystem& system, MonitorEvents& events, Console& console);
    MonitorSupervisor(const MonitorSupervisor&) = delete;
    MonitorSupervisor& operator=(const MonitorSupervisor&) = delete;

    // The loop's beat: the sessions every GUARD_SESSION_CHECK_SECONDS (at once after
    // sessions_changed), and the starts that are due.
    void tick();
    // A session was created, ended, connected or disconnected.
    void sessions_changed() { sessions_due_ = true; }
    // One of the guard's monitors ended.
    void process_ended(ProcessId process);

    // The guard's monitors that run, whose ends the loop waits for.
    std::vector<ProcessId> monitors() const;
    // The session of one of them.
    std::optional<SessionId> session_of(ProcessId process) const;
    // How long the loop may wait before the next tick is needed, at most a second.
    double seconds_until_due() const;

private:
    struct Watched {
        bool active = false;  // a monitor is started only in an active session
        std::optional<ProcessId> process;
        std::optional<double> started_at;
        std::optional<double> start_at;  // a start is due then
    };

    void check_sessions();
    void keep_one(SessionId session, Watched& watched);
    void start(SessionId session, Watched& watched);

    std::set<std::string> restricted_;
    GuardSystem& system_;
    MonitorEvents& events_;
    Console& console_;
    std::map<SessionId, Watched> sessions_;
    bool sessions_due_ = true;
    std::optional<double> sessions_checked_at_;
};

}  // namespace kairon
