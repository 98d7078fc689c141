// Whether a restriction rule is in force, and when the next one begins.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "holidays.h"
#include "local_time.h"
#include "rule.h"

namespace kairon {

// Flags in hand-edited files count as set unless false, null, 0, "", [] or {}.
bool json_truthy(const nlohmann::json& value);

// Minutes of day of an "H:M" text: exactly two parts of ASCII digits, with no range check
// (25:00 gives 1500). Nothing for any other value, or for parts too large to compute with.
std::optional<int> parse_rule_time(const nlohmann::json& value);

// The rule's flag for the date's day key: "hol" for a date in the holiday set, else the
// weekday's key. A `days` that is not an object, or an absent key, counts as not set.
bool is_day_selected_for_date(const nlohmann::json& rule, const Date& date, const HolidaySet& holidays);

// Whether some active rule of the list is in force at `now`. Elements that cannot be used as
// rules are skipped.
bool is_rule_satisfied(const nlohmann::json& rules, const HolidaySet& holidays, const LocalDateTime& now);

// The same test on a rule list read once into the form the test needs, for the monitor, which
// tests the same list every five seconds. Decides exactly as is_rule_satisfied on that list.
class CompiledRules {
public:
    // A rule's daily window, in minutes of day as its texts give them.
    struct Window {
        int start = 0;
        int end = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    CompiledRules() = default;
    explicit CompiledRules(const nlohmann::json& rules);
    bool is_satisfied(const HolidaySet& holidays, const LocalDateTime& now) const;
    // The window of the first rule in the list's order that is in force at `now`.
    std::optional<Window> rule_in_force(const HolidaySet& holidays, const LocalDateTime& now) const;

private:
    struct Rule {
        int start = 0;
        int end = 0;
        std::array<bool, 8> days{};  // indexed as DAY_KEYS
    };
    std::vector<Rule> rules_;  // the active rules whose times read, in list order
};

// The day test on the manager's rules: the holiday flag on a holiday, else the weekday's.
bool is_gui_rule_day_selected(const RuleRecord& rule, const Date& date, const HolidaySet& holidays);

// When the next restriction of the active rules begins, judged by their start texts (a rule
// whose start hour or minute is not a number of the clock is skipped): "--:--" without any
// coming start, "22:00" for a start later today, "3/11 22:00" otherwise.
std::string next_limit_text(const std::vector<RuleRecord>& rules, const HolidaySet& holidays, const LocalDateTime& now);

}  // namespace kairon
