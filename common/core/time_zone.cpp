#include "time_zone.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kairon {
namespace {

constexpr double SECONDS_PER_DAY = 86'400.0;

// The transition's moment in its year, as local seconds since 1970 (the calendar's, no zone).
double transition_local_seconds(const ZoneTransition& transition, int year) {
    int day = 1;
    const int first_weekday = weekday(Date{year, transition.month, 1});
    day += (transition.weekday - first_weekday + 7) % 7;
    day += 7 * (std::min(std::max(transition.week, 1), 5) - 1);
    while (!is_valid_date(year, transition.month, day)) day -= 7;  // week 5: the last one
    return static_cast<double>(days_from_civil(Date{year, transition.month, day})) * SECONDS_PER_DAY +
           transition.hour * 3600.0 + transition.minute * 60.0 + transition.second;
}

bool is_transition(const ZoneTransition& transition) { return transition.month >= 1 && transition.month <= 12; }

int year_of(double local_seconds) {
    return civil_from_days(static_cast<std::int64_t>(std::floor(local_seconds / SECONDS_PER_DAY))).year;
}

}  // namespace

const ZoneRules& rules_in_year(const TimeZone& zone, int year) {
    if (zone.years.empty()) return zone.rules;
    auto found = zone.years.upper_bound(year);
    if (found == zone.years.begin()) return found->second;
    return std::prev(found)->second;
}

int bias_at(const TimeZone& zone, double unix_seconds) {
    // The year as standard time has it; the transitions are near no new year but in a few zones.
    const int year = year_of(unix_seconds - rules_in_year(zone, year_of(unix_seconds)).bias * 60.0);
    const ZoneRules& rules = rules_in_year(zone, year);
    const int standard = rules.bias + rules.standard_bias;
    const int daylight = rules.bias + rules.daylight_bias;
    if (!is_transition(rules.to_daylight) || !is_transition(rules.to_standard)) return standard;
    // Each transition's moment in UTC: the local time before it, plus the bias in force before it.
    const double daylight_from = transition_local_seconds(rules.to_daylight, year) + standard * 60.0;
    const double standard_from = transition_local_seconds(rules.to_standard, year) + daylight * 60.0;
    const bool in_daylight = daylight_from < standard_from
                                 ? unix_seconds >= daylight_from && unix_seconds < standard_from
                                 : unix_seconds >= daylight_from || unix_seconds < standard_from;  // the southern half
    return in_daylight ? daylight : standard;
}

LocalDateTime local_time_in(const TimeZone& zone, double unix_seconds) {
    const double local = unix_seconds - bias_at(zone, unix_seconds) * 60.0;
    return LocalDateTime::from_micros(static_cast<std::int64_t>(std::floor(local * 1e6)));
}

LocalDateTime NamedZoneClock::now() const {
    std::string name = name_ ? name_() : std::string();
    if (!looked_up_ || name != looked_up_name_) {
        zone_ = name.empty() || !lookup_ ? std::nullopt : lookup_(name);
        looked_up_name_ = std::move(name);
        looked_up_ = true;
    }
    return zone_ ? local_time_in(*zone_, base_.unix_seconds()) : base_.now();
}

}  // namespace kairon
