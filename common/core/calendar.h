// Whether a restriction rule is in force, and when the next one begins.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "holidays.h"
#include "local_time.h"
#include "rule.h"

namespace kairon {

// The day test: the index in DAY_KEYS of the flag that applies on a date. A date in the holiday
// set has the holiday flag and never also its weekday's.
std::size_t day_key_index(const Date& date, const HolidaySet& holidays);

// Whether a rule with these day flags (indexed as DAY_KEYS) has its flag set for the date.
inline bool is_day_selected_for_date(const std::array<bool, 8>& days, const Date& date, const HolidaySet& holidays) {
    return days[day_key_index(date, holidays)];
}

// Whether some rule of the monitor's active rule list is in force at `now`. The list is read once
// per read of the settings file, as the monitor reads rule records (MONITOR_RULE_READING): a
// record that it cannot use, or that is not enabled, is left out, and the others still apply.
class CompiledRules {
public:
    // A rule's daily window, in minutes of day as its texts give them.
    struct RuleWindow {
        int start = 0;
        int end = 0;
        friend bool operator==(const RuleWindow&, const RuleWindow&) = default;
    };

    CompiledRules() = default;
    explicit CompiledRules(const nlohmann::json& rules);
    bool is_satisfied(const HolidaySet& holidays, const LocalDateTime& now) const;
    // The window of the first rule in the list's order that is in force at `now`.
    std::optional<RuleWindow> rule_in_force(const HolidaySet& holidays, const LocalDateTime& now) const;

private:
    struct Rule {
        int start = 0;  // minutes of day, no range check
        int end = 0;
        std::array<bool, 8> days{};  // indexed as DAY_KEYS
    };
    std::vector<Rule> rules_;  // the enabled rules that could be used, in list order
};

// When the next restriction of the active rules begins, judged by their start texts (a rule
// whose start hour or minute is not a number of the clock is skipped): "--:--" without any
// coming start, "22:00" for a start later today, "3/11 22:00" otherwise.
std::string next_limit_text(const std::vector<RuleRecord>& rules, const HolidaySet& holidays, const LocalDateTime& now);

}  // namespace kairon
