// The guard's watch on the clock and the time zone of the protected mode: the rules are read in
// local time, so a child who sets the clock or picks another zone would move every rule. The
// guard looks at its start and every CLOCK_WATCH_SECONDS, and records what changed; what it last
// saw outlives its restarts (kept by the caller as text).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "history_event.h"
#include "time_zone.h"

namespace kairon {

inline constexpr double CLOCK_WATCH_SECONDS = 60.0;
// A change of the wall clock smaller than this is the clock's own correction, not a setting.
inline constexpr double CLOCK_CHANGE_SECONDS = 60.0;

// One look: the wall clock (UTC seconds), the monotonic clock that counts sleep too (seconds,
// from the boot), and the key name of the zone in force (empty when it cannot be read).
struct ClockReading {
    double unix_seconds = 0;
    double ticks = 0;
    std::string zone;
};

// The zone the rules are read in: the one the settings were saved in when the system knows it,
// else the zone the guard saw last, else the one in force; `why` tells, when it is not the saved
// one, why not (for one diagnostic line). Nothing when the system knows none of them.
std::optional<TimeZone> rules_zone(const std::string& saved, const std::string& last_seen, const std::string& in_force,
                                   const ZoneLookup& lookup, std::string& why);

class ClockWatch {
public:
    using Record = std::function<void(const HistoryEvent&)>;
    // `kept` is what an earlier run of the guard last saw (state_text()), or empty.
    ClockWatch(const std::string& kept, Record record);

    // At the start: a zone other than the last one seen, and a wall clock more than a minute behind
    // the latest time seen (set back while the guard did not run). Afterwards: a new zone, and a
    // wall clock that moved by more than a minute against the monotonic clock. Whether the state
    // changed (to be kept).
    bool look(const ClockReading& now);
    // Whether a look is due at that monotonic time.
    bool due(double ticks) const { return !previous_ || ticks - previous_->ticks >= CLOCK_WATCH_SECONDS; }
    double seconds_until_due(double ticks) const;

    std::string state_text() const;
    const std::string& zone() const { return zone_; }

private:
    Record record_;
    std::string zone_;          // the last zone seen
    double latest_unix_ = 0;    // the latest wall-clock time seen (0: none)
    std::optional<ClockReading> previous_;
};

}  // namespace kairon
