#include "monitor_supervisor.h"

#include <algorithm>
#include <utility>

namespace kairon {

MonitorSupervisor::MonitorSupervisor(std::set<std::string> restricted_sids, GuardSystem& system, MonitorEvents& events,
                                     Console& console)
    : restricted_(std::move(restricted_sids)), system_(system), events_(events), console_(console) {}

void MonitorSupervisor::tick() {
    const double now = system_.seconds();
    if (sessions_due_ || !sessions_checked_at_ || now - *sessions_checked_at_ >= GUARD_SESSION_CHECK_SECONDS ||
        now < *sessions_checked_at_) {
        check_sessions();
    }
    for (auto& [session, watched] : sessions_) {
        if (watched.start_at && *watched.start_at <= system_.seconds()) start(session, watched);
    }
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
        if (const auto known = sessions_.find(session.id); known != sessions_.end()) watched = known->second;
        watched.active = session.active;
        seen[session.id] = watched;
    }
    for (auto& [session, watched] : sessions_) {
        if (seen.contains(session) || !watched.process) continue;
        system_.end_process(*watched.process);
    }
    sessions_ = std::move(seen);
    for (auto& [session, watched] : sessions_) keep_one(session, watched);
}

// One monitor and no other: a per-user copy or a second start is ended.
void MonitorSupervisor::keep_one(SessionId session, Watched& watched) {
    for (const ProcessId process : system_.monitor_processes(session)) {
        if (watched.process == process) continue;
        console_.print_line("Ending a monitor that the guard did not start in session " + std::to_string(session) +
                            ": process " + std::to_string(process));
        system_.end_process(process);
    }
    if (!watched.active) {
        watched.start_at.reset();
    } else if (!watched.process && !watched.start_at) {
        watched.start_at = system_.seconds();
    }
}

void MonitorSupervisor::start(SessionId session, Watched& watched) {
    const double now = system_.seconds();
    if (watched.started_at && now - *watched.started_at < MONITOR_RESTART_SECONDS && now >= *watched.started_at) {
        watched.start_at = *watched.started_at + MONITOR_RESTART_SECONDS;
        return;
    }
    watched.start_at.reset();
    watched.started_at = now;
    const Expected<ProcessId> started = system_.start_monitor(session);
    if (!started) {
        console_.print_line("Could not start the monitor in session " + std::to_string(session) + ": " + started.error());
        watched.start_at = now + MONITOR_RESTART_SECONDS;
        return;
    }
    watched.process = *started;
}

void MonitorSupervisor::process_ended(ProcessId process) {
    for (auto& [session, watched] : sessions_) {
        if (watched.process != process) continue;
        watched.process.reset();
        events_.monitor_ended(session, MonitorEnd::killed);
        if (!watched.active) return;
        watched.start_at = system_.seconds();
        start(session, watched);
        return;
    }
}

std::vector<ProcessId> MonitorSupervisor::monitors() const {
    std::vector<ProcessId> running;
    for (const auto& [session, watched] : sessions_) {
        if (watched.process) running.push_back(*watched.process);
    }
    return running;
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
        if (watched.start_at) wait = std::min(wait, std::max(0.0, *watched.start_at - now));
    }
    return wait;
}

}  // namespace kairon
