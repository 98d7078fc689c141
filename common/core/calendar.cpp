/*
 * Decides whether a daily time window applies at a given moment, and when the next one starts.
 * CompiledRules turns JSON records once into minute-of-day windows with day flags, and
 * rule_in_force tests these in list order. next_limit_text works from the text fields of the
 * records instead and walks forward day by day. Both pick the day flag through day_key_index, so a
 * holiday counts the same way in each.
 */
#include "calendar.h"

#include <cstdio>
#include <optional>

#include "settings.h"
#include "text.h"

namespace kairon {
namespace {

// How far ahead the next-limit text looks for a selected day.
constexpr int NEXT_LIMIT_SEARCH_DAYS = 370;

}  // namespace

std::size_t day_key_index(const Date& date, const HolidaySet& holidays) {
    return holidays.contains(date) ? HOLIDAY_DAY_INDEX : static_cast<std::size_t>(weekday(date));
}

CompiledRules::CompiledRules(const nlohmann::json& rules) {
    // Anything but an array leaves the list empty, and then no rule is in force.
    if (!rules.is_array()) return;
    RuleRecord rule;
    for (const nlohmann::json& record : rules) {
        // The record is reused for every element, so its fields may be looked at only after a
        // successful read.
        if (read_rule_record(record, MONITOR_RULE_READING, rule) || !rule.active) continue;
        const auto start = rule_time_minutes(rule.start_hour, rule.start_minute);
        const auto end = rule_time_minutes(rule.end_hour, rule.end_minute);
        if (!start || !end) continue;
        rules_.push_back(Rule{*start, *end, rule.days});
    }
}

bool CompiledRules::is_satisfied(const HolidaySet& holidays, const LocalDateTime& now) const {
    return rule_in_force(holidays, now).has_value();
}

std::optional<CompiledRules::RuleWindow> CompiledRules::rule_in_force(const HolidaySet& holidays,
                                                                  const LocalDateTime& now) const {
    if (rules_.empty()) return std::nullopt;
    // Worked out once for all rules: the monitor tests them every five seconds.
    const Date today = now.date();
    const std::size_t today_index = day_key_index(today, holidays);
    // Yesterday goes through the holiday set as well, so a window that began on a holiday keeps
    // the holiday flag after midnight.
    const std::size_t yesterday_index = day_key_index(add_days(today, -1), holidays);
    const int current = now.minutes_of_day();
    for (const Rule& rule : rules_) {
        bool in_force = false;
        if (rule.start <= rule.end) {
            // The end minute is excluded: 540 to 600 holds from 540 to 599. Equal start and end
            // give a window that never holds.
            in_force = rule.start <= current && current < rule.end && rule.days[today_index];
        } else if (current >= rule.start) {
            // A window over midnight, such as 1320 to 360: at 1380 today's flag decides, at 120
            // yesterday's, and at 720 neither branch holds.
            in_force = rule.days[today_index];
        } else {
            // Past midnight the window belongs to the day on which it began.
            in_force = current < rule.end && rule.days[yesterday_index];
        }
        if (in_force) return RuleWindow{rule.start, rule.end};
    }
    return std::nullopt;
}

std::string next_limit_text(const std::vector<RuleRecord>& rules, const HolidaySet& holidays, const LocalDateTime& now) {
    const Date today = now.date();
    std::optional<LocalDateTime> earliest;
    for (const RuleRecord& rule : rules) {
        if (!rule.active) continue;
        const auto hour = read_ascii_digits(rule.start_hour, 23);
        const auto minute = read_ascii_digits(rule.start_minute, 59);
        if (!hour || !minute) continue;
        for (int offset = 0; offset < NEXT_LIMIT_SEARCH_DAYS; ++offset) {
            const Date date = add_days(today, offset);
            if (!is_day_selected_for_date(rule.days, date, holidays)) continue;
            const LocalDateTime start = LocalDateTime::from_parts(date, static_cast<int>(*hour), static_cast<int>(*minute));
            // Strictly later: a start equal to now is passed over for the rule's next selected
            // day.
            if (start > now) {
                if (!earliest || start < *earliest) earliest = start;
                // Days are tried in ascending order, so the first coming start is this rule's
                // earliest.
                break;
            }
        }
    }
    if (!earliest) return "--:--";

    const Date date = earliest->date();
    char text[48];
    if (date == today) {
        std::snprintf(text, sizeof text, "%02d:%02d", earliest->hour(), earliest->minute());
    } else {
        std::snprintf(text, sizeof text, "%d/%d %02d:%02d", date.month, date.day, earliest->hour(), earliest->minute());
    }
    return text;
}

}  // namespace kairon
