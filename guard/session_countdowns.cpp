/*
 * Keeps one state for each session and turns the rules into deadlines, which tick sets, checks and
 * carries out. A set deadline is a running countdown, and a pause in the future keeps one from
 * starting. extend and unlock drop the deadline and set the pause; action_taken and resume only
 * clear a field and leave it to the next tick to start a new countdown if a rule holds.
 */
#include "session_countdowns.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "monitor_supervisor.h"

namespace kairon {

SessionCountdowns::SessionCountdowns(GuardSystem& system, const Clock& clock, Console& console,
                                     std::function<void(const HistoryEvent&)> record)
    : system_(system), clock_(clock), console_(console), record_(std::move(record)) {}

void SessionCountdowns::tick(const std::vector<SessionId>& sessions, const GuardRules& rules) {
    const double now = system_.seconds();
    // A session that is gone, locked away or switched from waits: its countdown goes with it.
    std::erase_if(sessions_, [&](const auto& entry) {
        // A paused session stays even while it is not listed; otherwise locking the screen would
        // lose the rest of an extension.
        return std::ranges::find(sessions, entry.first) == sessions.end() && !entry.second.paused_until;
    });
    for (const SessionId id : sessions) {
        Session& state = sessions_[id];
        if (state.paused_until && now < *state.paused_until) {
            state.deadline.reset();
            continue;
        }
        state.paused_until.reset();
        if (state.deadline) {
            // With 60 s begun at 100 the deadline is 160, and the guard acts at the first beat
            // from 161 on, unless a report has cleared the deadline by then.
            if (now < *state.deadline + GUARD_ACTION_GRACE_SECONDS) continue;
            end_countdown(id, state, rules);
        }
        // Checked again at once, as the monitor does after its zero: the countdown and the action
        // repeat for as long as the rule holds.
        if (const auto rule = rules.in_force(clock_.now())) {
            // The action type is kept with the deadline, so changed settings do not alter a
            // countdown that already runs.
            state.deadline = now + static_cast<double>(rules.countdown_seconds());
            state.action_type = rules.action_type();
            if (record_) record_(history::CountdownStarted{rule->start, rule->end, rules.countdown_seconds()});
        }
    }
}

// At its end the rule is tested again, as the monitor does at its zero: one that ended meanwhile
// is not carried out.
void SessionCountdowns::end_countdown(SessionId session, Session& state, const GuardRules& rules) {
    // Cleared before any return, so that tick can start the next countdown however this one ends.
    state.deadline.reset();
    if (!rules.in_force(clock_.now())) {
        console_.print_line("Action cancelled in session " + std::to_string(session) + ": the rule no longer holds.");
        return;
    }
    const std::optional<HistoryAction> action = history_action_from_type(state.action_type);
    if (!action) return;
    const ErrorText error = system_.take_action(session, *action);
    if (error) console_.print_line("The guard's " + state.action_type + " in session " + std::to_string(session) + " failed: " + *error);
    if (record_) record_(history::ActionByGuard{*action, !error});
}

std::optional<GuardCountdown> SessionCountdowns::shown(SessionId session) const {
    const auto found = sessions_.find(session);
    if (found == sessions_.end() || !found->second.deadline) return std::nullopt;
    // Between the deadline and the guard's own action this gives 0, not a negative number.
    const double left = std::max(0.0, *found->second.deadline - system_.seconds());
    return GuardCountdown{static_cast<int>(std::ceil(left)), found->second.action_type};
}

bool SessionCountdowns::action_taken(SessionId session) {
    const auto found = sessions_.find(session);
    if (found == sessions_.end() || !found->second.deadline) return false;
    // For a deadline of 160 a report counts from 157 on.
    if (system_.seconds() < *found->second.deadline - ACTION_REPORT_EARLY_SECONDS) return false;
    found->second.deadline.reset();
    return true;
}

void SessionCountdowns::extend(SessionId session, int minutes) {
    Session& state = sessions_[session];
    state.deadline.reset();
    // Counted from now: a second extension replaces what is left of the first and is not added to
    // it.
    state.paused_until = system_.seconds() + minutes * 60.0;
}

void SessionCountdowns::unlock(SessionId session) {
    Session& state = sessions_[session];
    state.deadline.reset();
    state.paused_until = system_.seconds() + UNLOCK_RESTORE_SECONDS;
}

void SessionCountdowns::resume(SessionId session) {
    if (const auto found = sessions_.find(session); found != sessions_.end()) found->second.paused_until.reset();
}

double SessionCountdowns::seconds_until_due() const {
    double wait = 1.0;
    const double now = system_.seconds();
    for (const auto& [session, state] : sessions_) {
        // With a deadline of 160 the wait at 160.4 is 0.6 s, up to the moment when tick would act.
        if (state.deadline) wait = std::min(wait, std::max(0.0, *state.deadline + GUARD_ACTION_GRACE_SECONDS - now));
    }
    return wait;
}

}  // namespace kairon
