#include "calendar.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "settings.h"

namespace kairon {
namespace {

// How far ahead the next-limit text looks for a selected day.
constexpr int NEXT_LIMIT_SEARCH_DAYS = 370;

// A whole text of ASCII digits, leading zeros allowed; nothing when empty or above `limit`.
std::optional<std::int64_t> read_digits(std::string_view text, std::int64_t limit) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit) return std::nullopt;
    }
    return value;
}

std::string_view day_key_for(const Date& date, const HolidaySet& holidays) {
    return holidays.contains(date) ? DAY_KEYS[HOLIDAY_DAY_INDEX] : DAY_KEYS[static_cast<std::size_t>(weekday(date))];
}

// What every rule of one test compares with, worked out once: the monitor tests all rules every
// five seconds.
struct RuleMoment {
    int current = 0;
    std::string today_key;
    std::string yesterday_key;
};

RuleMoment rule_moment(const HolidaySet& holidays, const LocalDateTime& now) {
    const Date today = now.date();
    return {now.minutes_of_day(), std::string(day_key_for(today, holidays)),
            std::string(day_key_for(add_days(today, -1), holidays))};
}

bool is_day_key_selected(const nlohmann::json& rule, const std::string& key) {
    const auto days = rule.find("days");
    if (days == rule.end() || !days->is_object()) return false;
    const auto flag = days->find(key);
    return flag != days->end() && json_truthy(*flag);
}

bool is_rule_in_force(const nlohmann::json& rule, const RuleMoment& moment) {
    const auto active = rule.find("active");
    if (active == rule.end() || !json_truthy(*active)) return false;

    const auto start_time = rule.find("start_time");
    const auto end_time = rule.find("end_time");
    if (start_time == rule.end() || end_time == rule.end()) return false;
    const auto start = parse_rule_time(*start_time);
    const auto end = parse_rule_time(*end_time);
    if (!start || !end) return false;

    const int current = moment.current;
    if (*start <= *end) return *start <= current && current < *end && is_day_key_selected(rule, moment.today_key);
    // Past midnight the window belongs to the day on which it began.
    if (current >= *start) return is_day_key_selected(rule, moment.today_key);
    return current < *end && is_day_key_selected(rule, moment.yesterday_key);
}

}  // namespace

bool json_truthy(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case nlohmann::json::value_t::number_float: return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: return !value.empty();
    case nlohmann::json::value_t::binary: return !value.get_binary().empty();
    default: return false;
    }
}

std::optional<int> parse_rule_time(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return std::nullopt;
    const std::string_view view(text);
    const auto hour = read_digits(view.substr(0, colon), INT_MAX / 60);
    const auto minute = read_digits(view.substr(colon + 1), INT_MAX);
    if (!hour || !minute || *minute > INT_MAX - *hour * 60) return std::nullopt;
    return static_cast<int>(*hour * 60 + *minute);
}

bool is_day_selected_for_date(const nlohmann::json& rule, const Date& date, const HolidaySet& holidays) {
    if (!rule.is_object()) return false;
    return is_day_key_selected(rule, std::string(day_key_for(date, holidays)));
}

bool is_rule_satisfied(const nlohmann::json& rules, const HolidaySet& holidays, const LocalDateTime& now) {
    if (!rules.is_array() || rules.empty()) return false;
    const RuleMoment moment = rule_moment(holidays, now);
    for (const nlohmann::json& rule : rules) {
        if (rule.is_object() && is_rule_in_force(rule, moment)) return true;
    }
    return false;
}

CompiledRules::CompiledRules(const nlohmann::json& rules) {
    if (!rules.is_array()) return;
    for (const nlohmann::json& rule : rules) {
        if (!rule.is_object()) continue;
        const auto active = rule.find("active");
        if (active == rule.end() || !json_truthy(*active)) continue;
        const auto start_time = rule.find("start_time");
        const auto end_time = rule.find("end_time");
        if (start_time == rule.end() || end_time == rule.end()) continue;
        const auto start = parse_rule_time(*start_time);
        const auto end = parse_rule_time(*end_time);
        if (!start || !end) continue;
        Rule compiled{*start, *end, {}};
        for (std::size_t day = 0; day < DAY_KEYS.size(); ++day)
            compiled.days[day] = is_day_key_selected(rule, std::string(DAY_KEYS[day]));
        rules_.push_back(compiled);
    }
}

bool CompiledRules::is_satisfied(const HolidaySet& holidays, const LocalDateTime& now) const {
    return rule_in_force(holidays, now).has_value();
}

std::optional<CompiledRules::Window> CompiledRules::rule_in_force(const HolidaySet& holidays,
                                                                  const LocalDateTime& now) const {
    if (rules_.empty()) return std::nullopt;
    auto day_index = [&](const Date& date) {
        return holidays.contains(date) ? HOLIDAY_DAY_INDEX : static_cast<std::size_t>(weekday(date));
    };
    const Date today = now.date();
    const std::size_t today_index = day_index(today);
    const std::size_t yesterday_index = day_index(add_days(today, -1));
    const int current = now.minutes_of_day();
    for (const Rule& rule : rules_) {
        bool in_force = false;
        if (rule.start <= rule.end) {
            in_force = rule.start <= current && current < rule.end && rule.days[today_index];
        } else if (current >= rule.start) {
            in_force = rule.days[today_index];
        } else {
            in_force = current < rule.end && rule.days[yesterday_index];
        }
        if (in_force) return Window{rule.start, rule.end};
    }
    return std::nullopt;
}

bool is_gui_rule_day_selected(const RuleRecord& rule, const Date& date, const HolidaySet& holidays) {
    if (holidays.contains(date)) return rule.days[HOLIDAY_DAY_INDEX];
    return rule.days[static_cast<std::size_t>(weekday(date))];
}

std::string next_limit_text(const std::vector<RuleRecord>& rules, const HolidaySet& holidays, const LocalDateTime& now) {
    const Date today = now.date();
    std::optional<LocalDateTime> earliest;
    for (const RuleRecord& rule : rules) {
        if (!rule.active) continue;
        const auto hour = read_digits(rule.start_hour, 23);
        const auto minute = read_digits(rule.start_minute, 59);
        if (!hour || !minute) continue;
        for (int offset = 0; offset < NEXT_LIMIT_SEARCH_DAYS; ++offset) {
            const Date date = add_days(today, offset);
            if (!is_gui_rule_day_selected(rule, date, holidays)) continue;
            const LocalDateTime start = LocalDateTime::from_parts(date, static_cast<int>(*hour), static_cast<int>(*minute));
            if (start > now) {
                if (!earliest || start < *earliest) earliest = start;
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
