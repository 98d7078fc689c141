// The guard keeps exactly one monitor of its own in every session of a restricted account: it
// starts one where none runs, starts it again when it ends, and ends every other Ovix.exe there.
// Sessions of other accounts (the parent's) get none.
#pragma once

#include <algorithm>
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

// A monitor sends its sign of life over the channel every half second; one that has sent none for
// this long (suspended, hung) is ended and started again. A monitor just started has longer for its
// first, since a program's start may take a few seconds on a busy PC.
inline constexpr double MONITOR_ALIVE_TIMEOUT_SECONDS = 2.0;
inline constexpr double MONITOR_FIRST_ALIVE_SECONDS = 15.0;
// The guard beats at least once a second; a longer pause between two of its beats is a time in
// which it heard no one, and the monitors' allowance starts again after it.
inline constexpr double GUARD_DEAF_SECONDS = 1.5;
// After the unlock the session's monitor waits this long (the manager's restore timer) unless the
// manager says sooner that it is done.
inline constexpr double UNLOCK_RESTORE_SECONDS = 300.0;
// A monitor that the guard ended and whose end has not come this long after (a process that does
// not die at once) is given up: its end is told, a new monitor is started, and the old process is
// ended again at each beat for MONITOR_GIVEN_UP_SECONDS, never counted as the session's monitor.
inline constexpr double MONITOR_END_WAIT_SECONDS = 3.0;
inline constexpr double MONITOR_GIVEN_UP_SECONDS = 60.0;
// A goodbye holds for this long: a monitor that said it would end and runs on was not ending.
inline constexpr double MONITOR_GOODBYE_SECONDS = 10.0;
// A monitor that ended saying its Windows session ends is followed by the session's own end;
// when the session is still there this long after, the message was not Windows' (any program of
// the session can send it): its end is told as a close, and a monitor is started again.
inline constexpr double MONITOR_SESSION_END_SECONDS = 10.0;

// What a monitor says before it ends.
enum class MonitorGoodbye { unlock, close, session_end };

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
    // The guard was busy with one request until now (a password's hash takes a second): the signs
    // of life waiting meanwhile could not be heard.
    void heard_no_one_until(double now) { deaf_until_ = std::max(deaf_until_, now); }
    // One of the guard's monitors ended.
    void process_ended(ProcessId process);
    // The manager is done after the unlock: the session's monitor starts now, not after the wait.
    void resume(SessionId session);
    // A sign of life, or the word that it is about to end, from a process; false (and nothing
    // changes) when it is none of the guard's monitors.
    bool monitor_alive(ProcessId process);
    bool monitor_goodbye(ProcessId process, MonitorGoodbye goodbye);

    // The guard's monitors that run, whose ends the loop waits for.
    std::vector<ProcessId> monitors() const;
    // Those and the ones given up, still being ended: the processes whose handles the guard keeps
    // (a process number alone may be another program's by then).
    std::vector<ProcessId> held() const;
    // The restricted sessions whose desktops are shown, as of the last look.
    std::vector<SessionId> active_sessions() const;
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
        std::optional<double> alive_at;  // its last sign of life
        // How its end is to be told: what it said (within MONITOR_GOODBYE_SECONDS), or that the
        // guard ended it for not answering.
        std::optional<MonitorGoodbye> goodbye;
        double goodbye_at = 0;
        bool unresponsive = false;
        double ended_at = 0;  // when the guard ended it for not answering
        bool said_session_end = false;  // its end waits for the session's (see MONITOR_SESSION_END_SECONDS)
    };

    void check_sessions();
    void end_unresponsive(SessionId session, Watched& watched);
    Watched* watched_process(ProcessId process);
    void keep_one(SessionId session, Watched& watched);
    void start(SessionId session, Watched& watched);
    void give_up(SessionId session, Watched& watched);
    void end_given_up();

    std::set<std::string> restricted_;
    GuardSystem& system_;
    MonitorEvents& events_;
    Console& console_;
    std::map<SessionId, Watched> sessions_;
    // Monitors the guard ended whose end did not come, with the moment they were given up.
    std::map<ProcessId, double> given_up_;
    bool sessions_due_ = true;
    std::optional<double> sessions_checked_at_;
    // The guard's own last beat, and when it last came back from a time in which it could hear no
    // one (a long request, the PC's sleep): the monitors' silence then was the guard's.
    std::optional<double> ticked_at_;
    double deaf_until_ = 0;
};

}  // namespace kairon
