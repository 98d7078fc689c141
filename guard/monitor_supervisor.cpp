/*
 * Runs a small state machine for each restricted session: a monitor is running, a start is due at
 * start_at, or neither while the session is inactive. The owner's loop calls tick, which looks at
 * the sessions, ends silent monitors and makes the due starts; between beats it passes on signs of
 * life, goodbyes and process ends. An end normally sets the next start_at, and what the monitor
 * said beforehand decides how long that wait is and what is told to events_. All times come from
 * system_.seconds().
 */
#include "monitor_supervisor.h"

#include <algorithm>
#include <utility>

namespace kairon {

MonitorSupervisor::MonitorSupervisor(std::set<std::string> restricted_sids, GuardSystem& system, MonitorEvents& events,
                                     Console& console)
    : restricted_(std::move(restricted_sids)), system_(system), events_(events), console_(console) {}

void MonitorSupervisor::tick() {
    const double now = system_.seconds();
    // With beats at 10 and 14 the guard was deaf for 4 seconds. A monitor last heard at 9.8 then
    // has until 16, not 11.8, to send its next sign.
    if (ticked_at_ && now - *ticked_at_ > GUARD_DEAF_SECONDS) deaf_until_ = now;
    ticked_at_ = now;
    // A start that waits for a session's end must not come due on an old list: looking again first
    // drops a session that has gone, so start does not report a close for it.
    const bool session_end_due = std::ranges::any_of(sessions_, [now](const auto& entry) {
        return entry.second.said_session_end && entry.second.start_at && *entry.second.start_at <= now;
    });
    if (sessions_due_ || session_end_due || !sessions_checked_at_ ||
        now - *sessions_checked_at_ >= GUARD_SESSION_CHECK_SECONDS || now < *sessions_checked_at_) {
        check_sessions();
    }
    end_given_up();
    for (auto& [session, watched] : sessions_) {
        // This comes before the start because giving up a process makes a start due, which the
        // next line can then make in the same beat.
        if (watched.process) end_unresponsive(session, watched);
        if (watched.start_at && *watched.start_at <= system_.seconds()) start(session, watched);
    }
}

// A process that outlives its end does not leave its session without a monitor.
void MonitorSupervisor::give_up(SessionId session, Watched& watched) {
    const double now = system_.seconds();
    console_.print_line("The monitor in session " + std::to_string(session) + " did not end: starting another");
    // Noted before the reset, which clears the number. From here the process belongs to given_up_
    // and no longer to a session, so its late end is not told a second time.
    given_up_[*watched.process] = now;
    watched.process.reset();
    watched.alive_at.reset();
    watched.goodbye.reset();
    watched.unresponsive = false;
    events_.monitor_ended(session, MonitorEnd::unresponsive);
    if (watched.active) watched.start_at = now;
}

void MonitorSupervisor::end_given_up() {
    const double now = system_.seconds();
    // A process dropped here that still runs is no longer skipped by keep_one, which then ends it
    // as a monitor the guard did not start.
    std::erase_if(given_up_, [&](const auto& entry) { return now - entry.second > MONITOR_GIVEN_UP_SECONDS || now < entry.second; });
    for (const auto& [process, since] : given_up_) system_.end_process(process);
}

// Its process is ended; its end comes as any other, and is told as the guard's doing.
void MonitorSupervisor::end_unresponsive(SessionId session, Watched& watched) {
    const double now = system_.seconds();
    // Already told to end: with ended_at 20 nothing more happens up to 23, and after that the
    // process is given up. A clock that went back gives up at once.
    if (watched.unresponsive) {
        if (now - watched.ended_at > MONITOR_END_WAIT_SECONDS || now < watched.ended_at) give_up(session, watched);
        return;
    }
    // A monitor last heard at 100 is ended once the time passes 102. One started at 100 and not
    // heard yet has until 115.
    const double deadline = watched.alive_at ? std::max(*watched.alive_at, deaf_until_) + MONITOR_ALIVE_TIMEOUT_SECONDS
                                             : watched.started_at.value_or(now) + MONITOR_FIRST_ALIVE_SECONDS;
    if (now <= deadline) return;
    console_.print_line("The monitor in session " + std::to_string(session) + " does not answer: ending it");
    watched.unresponsive = true;
    watched.ended_at = now;
    system_.end_process(*watched.process);
}

// Sessions that have gone take their monitors with them; a monitor that outlived its session is
// ended. A restricted session that is disconnected keeps its monitor but gets none started.
void MonitorSupervisor::check_sessions() {
    sessions_due_ = false;
    sessions_checked_at_ = system_.seconds();
    std::map<SessionId, Watched> seen;
    for (const GuardSession& session : system_.sessions()) {
        if (!restricted_.contains(session.user_sid)) continue;
        Watched watched;
        // The known state is carried over whole, with its process, its due start and its goodbye;
        // a session seen for the first time begins empty.
        if (const auto known = sessions_.find(session.id); known != sessions_.end()) watched = known->second;
        watched.active = session.active;
        seen[session.id] = watched;
    }
    for (auto& [session, watched] : sessions_) {
        // The entry goes when the map is replaced below, so the end of this process later matches
        // no session and no event is told.
        if (seen.contains(session) || !watched.process) continue;
        system_.end_process(*watched.process);
    }
    sessions_ = std::move(seen);
    for (auto& [session, watched] : sessions_) keep_one(session, watched);
}

// One monitor and no other: a per-user copy or a second start is ended.
void MonitorSupervisor::keep_one(SessionId session, Watched& watched) {
    for (const ProcessId process : system_.monitor_processes(session)) {
        // Processes given up are left to end_given_up, which ends them at each beat, and are not
        // reported here as foreign.
        if (watched.process == process || given_up_.contains(process)) continue;
        console_.print_line("Ending a monitor that the guard did not start in session " + std::to_string(session) +
                            ": process " + std::to_string(process));
        system_.end_process(process);
    }
    if (!watched.active) {
        // An inactive session loses its due start, the wait after an unlock included. When it is
        // active again without a monitor, the branch below makes a start due at once.
        watched.start_at.reset();
    } else if (!watched.process && !watched.start_at) {
        watched.start_at = system_.seconds();
    }
}

void MonitorSupervisor::start(SessionId session, Watched& watched) {
    const double now = system_.seconds();
    // Started at 50.0 and asked again at 50.3, the start is put off to 51.0. A start time that
    // lies in the future is ignored, so a clock that went back cannot block the session.
    if (watched.started_at && now - *watched.started_at < MONITOR_RESTART_SECONDS && now >= *watched.started_at) {
        watched.start_at = *watched.started_at + MONITOR_RESTART_SECONDS;
        return;
    }
    // Getting here with the flag set means the session outlived its announced end. The flag is
    // cleared first, so a start that fails and is tried again does not tell the close twice.
    if (watched.said_session_end) {
        watched.said_session_end = false;
        events_.monitor_ended(session, MonitorEnd::close);
    }
    watched.start_at.reset();
    // Set before the attempt, so that failed starts are spaced like successful ones.
    watched.started_at = now;
    const Expected<ProcessId> started = system_.start_monitor(session);
    if (!started) {
        console_.print_line("Could not start the monitor in session " + std::to_string(session) + ": " + started.error());
        watched.start_at = now + MONITOR_RESTART_SECONDS;
        return;
    }
    watched.process = *started;
}

// Told as the monitor said it, else as the guard's doing or as killed. After the unlock the
// session waits for the manager; at the end of its session nothing is told, unless the session is
// still there a while later.
void MonitorSupervisor::process_ended(ProcessId process) {
    given_up_.erase(process);
    for (auto& [session, watched] : sessions_) {
        if (watched.process != process) continue;
        const double now = system_.seconds();
        // A close said at 100 counts for an end at 108; for an end at 111 it has lapsed, and the
        // end is told as killed. Both this and the unresponsive mark are copied before the resets,
        // which clear the state for the next monitor.
        const std::optional<MonitorGoodbye> goodbye =
            watched.goodbye && now - watched.goodbye_at <= MONITOR_GOODBYE_SECONDS ? watched.goodbye : std::nullopt;
        const bool unresponsive = watched.unresponsive;
        watched.process.reset();
        watched.alive_at.reset();
        watched.goodbye.reset();
        watched.unresponsive = false;
        if (goodbye == MonitorGoodbye::unlock) {
            events_.monitor_ended(session, MonitorEnd::unlock);
            watched.start_at = now + UNLOCK_RESTORE_SECONDS;
            return;
        }
        if (goodbye == MonitorGoodbye::close) events_.monitor_ended(session, MonitorEnd::close);
        if (!goodbye) events_.monitor_ended(session, unresponsive ? MonitorEnd::unresponsive : MonitorEnd::killed);
        if (goodbye == MonitorGoodbye::session_end) {
            watched.said_session_end = true;
            watched.start_at = now + MONITOR_SESSION_END_SECONDS;
            return;
        }
        if (!watched.active) return;
        watched.start_at = now;
        // Called directly rather than left to the next beat, to keep the gap short; start itself
        // may still put it off.
        start(session, watched);
        return;
    }
}

// The pointer leads into sessions_ and holds only until check_sessions replaces that map.
MonitorSupervisor::Watched* MonitorSupervisor::watched_process(ProcessId process) {
    for (auto& [session, watched] : sessions_) {
        if (watched.process == process) return &watched;
    }
    return nullptr;
}

void MonitorSupervisor::resume(SessionId session) {
    const auto found = sessions_.find(session);
    if (found == sessions_.end() || found->second.process || !found->second.start_at) return;
    // The minimum can only bring a start forward, so one that is already overdue stays due.
    found->second.start_at = std::min(*found->second.start_at, system_.seconds());
}

bool MonitorSupervisor::monitor_alive(ProcessId process) {
    Watched* watched = watched_process(process);
    if (!watched) return false;
    watched->alive_at = system_.seconds();
    return true;
}

bool MonitorSupervisor::monitor_goodbye(ProcessId process, MonitorGoodbye goodbye) {
    Watched* watched = watched_process(process);
    if (!watched) return false;
    watched->goodbye = goodbye;
    watched->goodbye_at = system_.seconds();
    return true;
}

std::vector<ProcessId> MonitorSupervisor::monitors() const {
    std::vector<ProcessId> running;
    for (const auto& [session, watched] : sessions_) {
        if (watched.process) running.push_back(*watched.process);
    }
    return running;
}

std::vector<ProcessId> MonitorSupervisor::held() const {
    std::vector<ProcessId> processes = monitors();
    for (const auto& [process, since] : given_up_) processes.push_back(process);
    return processes;
}

std::vector<SessionId> MonitorSupervisor::active_sessions() const {
    std::vector<SessionId> active;
    for (const auto& [session, watched] : sessions_) {
        if (watched.active) active.push_back(session);
    }
    return active;
}

std::optional<SessionId> MonitorSupervisor::session_of(ProcessId process) const {
    for (const auto& [session, watched] : sessions_) {
        if (watched.process == process) return session;
    }
    return std::nullopt;
}

double MonitorSupervisor::seconds_until_due() const {
    double wait = 1.0;
    const double now = system_.seconds();
    for (const auto& [session, watched] : sessions_) {
        // A start due in 0.4 seconds gives 0.4, an overdue one gives 0, and with none pending the
        // answer stays 1.
        if (watched.start_at) wait = std::min(wait, std::max(0.0, *watched.start_at - now));
    }
    return wait;
}

}  // namespace kairon
