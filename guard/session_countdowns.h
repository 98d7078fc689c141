// The countdowns are the guard's: for each restricted session, when a rule comes into force (not
// covered by an extension or an unlock that the guard granted) the deadline is that moment plus
// the countdown's seconds, on the system's monotonic clock, which runs on during sleep and which
// nothing a client sends, no change of the wall clock and no restart of the monitor moves. The
// monitor shows the seconds that are left; at the deadline the guard takes the action itself
// unless the monitor said it did, and a new countdown follows while the rule holds.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "guard_rules.h"
#include "guard_system.h"
#include "history_event.h"
#include "ports.h"

namespace kairon {

// The monitor's report of its action may come this long after the deadline before the guard acts.
inline constexpr double GUARD_ACTION_GRACE_SECONDS = 1.0;
// A report of the action long before the deadline is no report of this countdown.
inline constexpr double ACTION_REPORT_EARLY_SECONDS = 3.0;

// What a session's monitor shows.
struct GuardCountdown {
    int seconds = 0;  // left, rounded up
    std::string action_type;
    friend bool operator==(const GuardCountdown&, const GuardCountdown&) = default;
};

class SessionCountdowns {
public:
    SessionCountdowns(GuardSystem& system, const Clock& clock, Console& console,
                      std::function<void(const HistoryEvent&)> record);

    // At every beat of the guard's loop: the sessions whose users are restricted and at the
    // screen, and the rules as they are now.
    void tick(const std::vector<SessionId>& sessions, const GuardRules& rules);
    std::optional<GuardCountdown> shown(SessionId session) const;
    // The monitor carried out the action at its zero; false when no countdown of the session is at
    // its end.
    bool action_taken(SessionId session);
    // Granted by the guard after the right password: no countdown until the time is up.
    void extend(SessionId session, int minutes);
    // After the unlock the session waits for the manager, at most UNLOCK_RESTORE_SECONDS; until
    // the manager says it is done.
    void unlock(SessionId session);
    void resume(SessionId session);
    // The time until the next deadline, at most a second.
    double seconds_until_due() const;

private:
    struct Session {
        std::optional<double> deadline;
        std::string action_type;
        std::optional<double> paused_until;  // an extension or an unlock
    };
    void end_countdown(SessionId session, Session& state, const GuardRules& rules);

    GuardSystem& system_;
    const Clock& clock_;
    Console& console_;
    std::function<void(const HistoryEvent&)> record_;
    std::map<SessionId, Session> sessions_;
};

}  // namespace kairon
