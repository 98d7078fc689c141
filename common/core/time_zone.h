// A Windows time zone's rules, as the system keeps them, and the local time in that zone of a
// moment in UTC: the protected mode reads the rules in the zone the parent saved them in, whatever
// zone the PC is set to now.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "local_time.h"
#include "ports.h"

namespace kairon {

// A change between standard and daylight saving time, in the local time in force before it: in
// `month`, the `week`-th (1–4; 5 is the last) `weekday` (0 = Sunday) at that time. A month of 0
// is none.
struct ZoneTransition {
    int month = 0;
    int week = 0;
    int weekday = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const ZoneTransition&, const ZoneTransition&) = default;
};

// A year's rules: UTC = local time + bias (in minutes), plus standard_bias or daylight_bias in
// their parts of the year. A zone without daylight saving time has no transitions.
struct ZoneRules {
    int bias = 0;
    int standard_bias = 0;
    int daylight_bias = 0;
    ZoneTransition to_standard;
    ZoneTransition to_daylight;
    friend bool operator==(const ZoneRules&, const ZoneRules&) = default;
};

// A zone under its Windows key name ("Tokyo Standard Time"): its rules, and where they changed
// over the years, each year's own (a year takes the rules of the latest year listed before or at
// it, and the first year's before that).
struct TimeZone {
    std::string key;
    ZoneRules rules;
    std::map<int, ZoneRules> years;
    friend bool operator==(const TimeZone&, const TimeZone&) = default;
};

const ZoneRules& rules_in_year(const TimeZone& zone, int year);

// The local date and time in the zone of a moment given in seconds since the Unix epoch (UTC).
LocalDateTime local_time_in(const TimeZone& zone, double unix_seconds);

// Minutes that the zone's local time is behind UTC at that moment (the bias in force).
int bias_at(const TimeZone& zone, double unix_seconds);

// A clock whose local time is the zone's, whatever zone the PC is set to: the moment comes from
// the clock beneath.
class ZonedClock final : public Clock {
public:
    ZonedClock(const Clock& base, TimeZone zone) : base_(base), zone_(std::move(zone)) {}
    LocalDateTime now() const override { return local_time_in(zone_, base_.unix_seconds()); }
    double unix_seconds() const override { return base_.unix_seconds(); }
    const TimeZone& zone() const { return zone_; }
    void set_zone(TimeZone zone) { zone_ = std::move(zone); }

private:
    const Clock& base_;
    TimeZone zone_;
};

// The system's zone of a key name ("Tokyo Standard Time"), or nothing when it knows none.
using ZoneLookup = std::function<std::optional<TimeZone>(std::string_view key)>;

// A clock whose local time is that of the zone a setting names, looked up again when the name
// changes; the clock beneath's own while the name is empty or the system knows no such zone.
class NamedZoneClock final : public Clock {
public:
    NamedZoneClock(const Clock& base, std::function<std::string()> name, ZoneLookup lookup)
        : base_(base), name_(std::move(name)), lookup_(std::move(lookup)) {}
    LocalDateTime now() const override;
    double unix_seconds() const override { return base_.unix_seconds(); }

private:
    const Clock& base_;
    std::function<std::string()> name_;
    ZoneLookup lookup_;
    mutable bool looked_up_ = false;
    mutable std::string looked_up_name_;
    mutable std::optional<TimeZone> zone_;
};

}  // namespace kairon
