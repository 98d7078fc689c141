// The rule test written straight on the rule records as the file holds them, step by step as the
// monitor is to decide, without the shared rule reader: the monitor's compiled form must decide
// exactly as this does, for well-formed rules and for whatever a hand-edited file holds.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/holidays.h"
#include "core/local_time.h"
#include "core/settings.h"

namespace kairon::test {

// A part of ASCII digits; nothing when empty, anything else, or too large to matter.
inline std::optional<std::int64_t> oracle_time_part(const std::string& part) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::size_t first = part.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "0" : part.substr(first);
    if (significant.size() > 12) return std::nullopt;
    return std::stoll(significant);
}

// Minutes of day of "H:M", exactly two parts; nothing for anything else.
inline std::optional<std::int64_t> oracle_rule_time(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return std::nullopt;
    const auto hour = oracle_time_part(text.substr(0, colon));
    const auto minute = oracle_time_part(text.substr(colon + 1));
    if (!hour || !minute || *hour * 60 + *minute > INT_MAX) return std::nullopt;
    return *hour * 60 + *minute;
}

inline bool oracle_day_selected(const nlohmann::json& rule, const Date& date, const HolidaySet& holidays) {
    static const char* const weekday_keys[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    const char* key = holidays.contains(date) ? "hol" : weekday_keys[weekday(date)];
    const auto days = rule.find("days");
    if (days == rule.end() || !days->is_object()) return false;
    const auto flag = days->find(key);
    return flag != days->end() && json_truthy(*flag);
}

inline bool oracle_rule_in_force(const nlohmann::json& rule, const HolidaySet& holidays, const LocalDateTime& now) {
    if (!rule.is_object()) return false;
    const auto active = rule.find("active");
    if (active == rule.end() || !json_truthy(*active)) return false;
    const auto start_time = rule.find("start_time");
    const auto end_time = rule.find("end_time");
    if (start_time == rule.end() || end_time == rule.end()) return false;
    const auto start = oracle_rule_time(*start_time);
    const auto end = oracle_rule_time(*end_time);
    if (!start || !end) return false;

    const std::int64_t current = now.minutes_of_day();
    const Date today = now.date();
    if (*start <= *end) return *start <= current && current < *end && oracle_day_selected(rule, today, holidays);
    if (current >= *start) return oracle_day_selected(rule, today, holidays);
    return current < *end && oracle_day_selected(rule, add_days(today, -1), holidays);
}

// Whether some enabled rule of the list is in force at `now`; a list that is not an array holds
// no rules.
inline bool is_rule_satisfied(const nlohmann::json& rules, const HolidaySet& holidays, const LocalDateTime& now) {
    if (!rules.is_array()) return false;
    for (const nlohmann::json& rule : rules) {
        if (oracle_rule_in_force(rule, holidays, now)) return true;
    }
    return false;
}

}  // namespace kairon::test
