// The guard's limit on password guesses, per session: after PASSWORD_FREE_TRIES wrong entries in
// a row the session's checks are refused for PASSWORD_FIRST_WAIT_SECONDS, twice as long after
// each further wrong entry, at most PASSWORD_LONGEST_WAIT_SECONDS; an entry during the wait is
// refused unchecked. A right entry ends the count. The state is kept across the guard's own
// restarts (times on the system's monotonic clock, valid for one boot).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "guard_system.h"

namespace kairon {

inline constexpr int PASSWORD_FREE_TRIES = 5;
inline constexpr double PASSWORD_FIRST_WAIT_SECONDS = 30.0;
inline constexpr double PASSWORD_LONGEST_WAIT_SECONDS = 15.0 * 60.0;

class PasswordLimits {
public:
    // Seconds until the session may try again (rounded up), or nothing when it may now.
    std::optional<int> wait_seconds(SessionId session, double now) const;
    // The outcome of an entry that was checked.
    void checked(SessionId session, bool right, double now);

    // The state as one JSON text, and back; `boot` tells the boot it belongs to (the system's
    // start in UTC seconds): a state of another boot, or one that cannot be read, is none.
    std::string to_text(double boot) const;
    static PasswordLimits from_text(const std::string& text, double boot);

    friend bool operator==(const PasswordLimits&, const PasswordLimits&) = default;

private:
    struct Count {
        int wrong = 0;
        double until = 0;  // the end of the wait, on the monotonic clock
        friend bool operator==(const Count&, const Count&) = default;
    };
    std::map<SessionId, Count> sessions_;
};

}  // namespace kairon
