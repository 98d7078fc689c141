// The manager's reading of Kairon.json, its save of what it holds, and the reading of the saved
// file by the monitor and by the manager again: whatever the manager held and could save comes
// back as the same values.
//
// What the file form changes on purpose is compared in the form each reader keeps:
// - a time is held as the hour and minute texts and written "HH:MM", each part zero-filled to
//   two digits: the saved text is the zero-filled one, and the monitor reads the manager's numbers
//   from it (a time too large for its minute count is one the monitor skips, as it would skip
//   the manager's own numbers);
// - the manager holds flags as booleans after its reading of hand-edited values; the saved
//   flags are true and false, which the monitor reads by the same rule;
// - the monitor does not hold `auto_start`, which the manager's second reading checks.
// A save that the readers could not take whole (over their size limit) must be refused.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/settings.h"
#include "editable_settings.h"

namespace {

using namespace kairon;

// The minutes of day that the monitor computes from the manager's two parts, when it can.
std::optional<int> minutes_of(std::string_view hour_text, std::string_view minute_text) {
    const auto hour = read_whole_number(hour_text);
    const auto minute = read_whole_number(minute_text);
    if (!hour || !minute || *hour > INT_MAX / 60 || *minute > INT_MAX - *hour * 60) return std::nullopt;
    return static_cast<int>(*hour * 60 + *minute);
}

void check_time(const nlohmann::json& rule, const char* key, const std::string& hour, const std::string& minute) {
    const auto found = rule.find(key);
    if (found == rule.end() || !found->is_string() || *found != rule_time_text(hour, minute)) std::abort();
}

// The monitor's reading of a saved rule: the held flags, and the held times' minutes; a rule
// whose times make none is one that it cannot use.
void check_monitor_rule(const nlohmann::json& rule, const RuleRecord& held) {
    const auto start = minutes_of(held.start_hour, held.start_minute);
    const auto end = minutes_of(held.end_hour, held.end_minute);
    const Expected<RuleRecord> read = read_rule_record(rule, MONITOR_RULE_READING);
    if (read.has_value() != (start && end)) std::abort();
    if (!read) return;
    if (rule_time_minutes(read->start_hour, read->start_minute) != start ||
        rule_time_minutes(read->end_hour, read->end_minute) != end || read->active != held.active) {
        std::abort();
    }
    const Date sunday{2026, 12, 13};
    HolidaySet no_holidays;
    for (int day = 0; day < 7; ++day) {
        if (is_day_selected_for_date(read->days, add_days(sunday, day), no_holidays) != held.days[static_cast<std::size_t>(day)])
            std::abort();
    }
    HolidaySet holidays;
    holidays.add(sunday);
    if (is_day_selected_for_date(read->days, sunday, holidays) != held.days[HOLIDAY_DAY_INDEX]) std::abort();
}

void check_rule(const nlohmann::json& rule, const RuleRecord& held) {
    if (!rule.is_object()) std::abort();
    const auto id = rule.find("id");
    if (id == rule.end() || !id->is_number_integer() || id->get<std::int64_t>() != held.id) std::abort();
    const auto name = rule.find("name");
    if (name == rule.end() || !name->is_string() || *name != held.name) std::abort();
    const auto active = rule.find("active");
    if (active == rule.end() || json_truthy(*active) != held.active) std::abort();
    check_time(rule, "start_time", held.start_hour, held.start_minute);
    check_time(rule, "end_time", held.end_hour, held.end_minute);
    check_monitor_rule(rule, held);
}

void check_monitor_reading(const std::string& saved, const SettingsRecord& held) {
    MonitorSettings monitor;
    if (apply_monitor_settings_bytes(saved, monitor).status != LoadStatus::loaded) std::abort();
    if (monitor.countdown_seconds != held.countdown_seconds || monitor.action_type != held.action_type ||
        monitor.holiday_file != held.holiday_file) {
        std::abort();
    }
    const nlohmann::json& rules = monitor.active_rules_data;
    if (!rules.is_array() || rules.size() != held.rules.size()) std::abort();
    for (std::size_t index = 0; index < held.rules.size(); ++index) check_rule(rules[index], held.rules[index]);
}

// The manager reading its own file holds what it saved, the times zero-filled.
void check_manager_reading(const std::string& saved, const SettingsRecord& held) {
    EditableSettings again;
    if (apply_manager_settings_bytes(saved, again).status != LoadStatus::loaded) std::abort();
    const Expected<SettingsRecord> record = convert_tk_vars_to_data(again);
    if (!record) std::abort();
    SettingsRecord expected = held;
    for (RuleRecord& rule : expected.rules) {
        for (std::string* part : {&rule.start_hour, &rule.start_minute, &rule.end_hour, &rule.end_minute})
            *part = zero_filled(*part);
    }
    if (record->auto_start != expected.auto_start || record->holiday_file != expected.holiday_file ||
        record->countdown_seconds != expected.countdown_seconds || record->action_type != expected.action_type ||
        record->rules != expected.rules) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EditableSettings settings;
    settings.holiday_file.set("C:\\Users\\kairon\\AppData\\Local\\Kairon\\syukujitsu.csv");
    // A read that fails part-way keeps what it took, and the manager goes on with it.
    apply_manager_settings_bytes(std::string_view(reinterpret_cast<const char*>(data), size), settings);

    // The save stops at a rule time that is not a whole number, and at a countdown that is not.
    for (const auto& rule : settings.rules) {
        if (!_validate_single_rule_time(rule->record())) return 0;
    }
    const Expected<SettingsRecord> held = convert_tk_vars_to_data(settings);
    if (!held) return 0;
    const Expected<std::string> saved = settings_file_text(*held);
    if (!saved) {
        // Refused only where a reader would refuse the file.
        if (format_settings_file(*held).size() <= SETTINGS_FILE_MAX_BYTES) std::abort();
        return 0;
    }
    if (saved->size() > SETTINGS_FILE_MAX_BYTES) std::abort();
    check_monitor_reading(*saved, *held);
    check_manager_reading(*saved, *held);
    return 0;
}
