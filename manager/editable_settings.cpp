#include "editable_settings.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "calendar.h"
#include "text.h"

namespace kairon {
namespace {

LoadResult failure(std::string error) { return {LoadStatus::failed, std::move(error), {}}; }

bool is_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool validate_short_number(std::string_view proposed, std::int64_t maximum) {
    if (proposed.empty()) return true;
    if (proposed.size() > 2) return false;
    const auto number = read_whole_number(proposed);
    return number && *number <= maximum;
}

// "22:30" gives 22 and 30; "7:5" gives 7 and 5; "22:00:00" gives 22 and 00: the minute ends at
// the next colon. A text without a colon cannot be split.
std::optional<std::pair<std::string, std::string>> split_time(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto next = text.find(':', colon + 1);
    return std::make_pair(text.substr(0, colon), text.substr(colon + 1, next == std::string::npos ? std::string::npos
                                                                                                   : next - colon - 1));
}

std::optional<std::string> whole_number_text(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    return std::nullopt;
}

// One editable rule from a record of the file, with the manager's defaults for what is absent;
// the error's text when a member cannot be used.
Expected<RuleRecord> rule_from_json(const nlohmann::json& json, std::size_t index) {
    using Result = Expected<RuleRecord>;
    const std::string where = "rule " + std::to_string(index + 1) + ": ";
    if (!json.is_object()) return Result::failure(where + "not an object");
    RuleRecord rule;
    rule.name = "Unnamed Rule";
    if (const auto id = json.find("id"); id != json.end()) {
        if (!id->is_number_integer() || (id->is_number_unsigned() && id->get<std::uint64_t>() >
                                                                         static_cast<std::uint64_t>(
                                                                             std::numeric_limits<std::int64_t>::max()))) {
            return Result::failure(where + "id is not a whole number");
        }
        rule.id = id->get<std::int64_t>();
    }
    if (const auto name = json.find("name"); name != json.end()) {
        if (!name->is_string()) return Result::failure(where + "name is not a text");
        rule.name = name->get<std::string>();
    }
    if (const auto active = json.find("active"); active != json.end()) rule.active = json_truthy(*active);
    if (const auto start = json.find("start_time"); start != json.end()) {
        const auto parts = split_time(*start);
        if (!parts) return Result::failure(where + "start_time is not an hour:minute text");
        std::tie(rule.start_hour, rule.start_minute) = *parts;
    }
    if (const auto end = json.find("end_time"); end != json.end()) {
        const auto parts = split_time(*end);
        if (!parts) return Result::failure(where + "end_time is not an hour:minute text");
        std::tie(rule.end_hour, rule.end_minute) = *parts;
    }
    if (const auto days = json.find("days"); days != json.end()) {
        if (!days->is_object()) return Result::failure(where + "days is not an object");
        for (std::size_t day = 0; day < DAY_KEYS.size(); ++day) {
            const auto flag = days->find(std::string(DAY_KEYS[day]));
            rule.days[day] = flag != days->end() && json_truthy(*flag);
        }
    }
    return rule;
}

}  // namespace

static LoadResult apply_manager_settings_unguarded(std::string_view bytes, EditableSettings& settings);

EditableRule::EditableRule(const RuleRecord& record)
    : id(record.id),
      name_var(record.name),
      active(record.active),
      start_hour_var(record.start_hour),
      start_minute_var(record.start_minute),
      end_hour_var(record.end_hour),
      end_minute_var(record.end_minute) {
    for (std::size_t day = 0; day < days.size(); ++day) days[day].set(record.days[day]);
}

RuleRecord EditableRule::record() const {
    RuleRecord rule;
    rule.id = id;
    rule.name = name_var.get();
    rule.active = active.get();
    rule.start_hour = start_hour_var.get();
    rule.start_minute = start_minute_var.get();
    rule.end_hour = end_hour_var.get();
    rule.end_minute = end_minute_var.get();
    for (std::size_t day = 0; day < days.size(); ++day) rule.days[day] = days[day].get();
    return rule;
}

void EditableRule::watch_writes(const std::function<void()>& on_write) {
    auto text = [on_write](const std::string&) { on_write(); };
    auto flag = [on_write](const bool&) { on_write(); };
    watches_.push_back(name_var.watch(text));
    watches_.push_back(active.watch(flag));
    for (Observable<std::string>* part : {&start_hour_var, &start_minute_var, &end_hour_var, &end_minute_var}) {
        watches_.push_back(part->watch(text));
    }
    for (Observable<bool>& day : days) watches_.push_back(day.watch(flag));
}

std::vector<RuleRecord> EditableSettings::rule_records() const {
    std::vector<RuleRecord> records;
    records.reserve(rules.size());
    for (const auto& rule : rules) records.push_back(rule->record());
    return records;
}

std::optional<std::int64_t> read_whole_number(std::string_view text) {
    if (!is_ascii_digits(text)) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool validate_countdown_input(std::string_view proposed) {
    if (proposed.empty()) return true;
    // The length is not limited, so that leading zeros pass: only the number counts.
    const auto first_nonzero = proposed.find_first_not_of('0');
    const std::string_view significant = first_nonzero == std::string_view::npos ? "0" : proposed.substr(first_nonzero);
    if (!is_ascii_digits(proposed) || significant.size() > 2) return false;
    const auto number = read_whole_number(significant);
    return number && *number >= 1 && *number <= 99;
}

bool validate_time_input_hour(std::string_view proposed) { return validate_short_number(proposed, 23); }

bool validate_time_input_minute(std::string_view proposed) { return validate_short_number(proposed, 59); }

// Only ASCII digits: any other text would be written into the file as something the monitor
// cannot read as a time, and the rule would silently never apply.
bool is_complete_time_part(std::string_view part) { return read_whole_number(part).has_value(); }

bool _validate_single_rule_time(const RuleRecord& rule) {
    return is_complete_time_part(rule.start_hour) && is_complete_time_part(rule.start_minute) &&
           is_complete_time_part(rule.end_hour) && is_complete_time_part(rule.end_minute);
}

LoadResult read_manager_settings(const std::filesystem::path& path, EditableSettings& settings) {
    if (!path_exists(path)) return {LoadStatus::missing, {}, {}};
    const auto file = read_regular_file(path, SETTINGS_FILE_MAX_BYTES);
    if (!file) return failure(file.error());
    return apply_manager_settings_bytes(file->bytes, settings);
}

LoadResult apply_manager_settings_bytes(std::string_view bytes, EditableSettings& settings) {
    try {
        return apply_manager_settings_unguarded(bytes, settings);
    } catch (const std::exception& error) {
        // The allocator giving up on an absurd file, say: reported like any unreadable file.
        return failure(shorten_quoted_input(error.what()));
    }
}

static LoadResult apply_manager_settings_unguarded(std::string_view bytes, EditableSettings& settings) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return failure("Unexpected UTF-8 BOM at the start of the file");
    if (!is_valid_utf8(bytes)) return failure("The file is not valid UTF-8");

    nlohmann::json data;
    try {
        data = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& error) {
        return failure(shorten_quoted_input(error.what()));
    }
    if (!data.is_object()) return failure("The top level is not a JSON object");

    if (const auto found = data.find("auto_start"); found != data.end()) settings.auto_start.set(json_truthy(*found));
    if (const auto found = data.find("holiday_file"); found != data.end()) {
        if (!found->is_string()) return failure("holiday_file is not a text");
        settings.holiday_file.set(found->get<std::string>());
    }
    if (const auto found = data.find("countdown_seconds"); found != data.end()) {
        const auto text = whole_number_text(*found);
        if (!text) return failure("countdown_seconds is not a whole number");
        settings.countdown_seconds.set(*text);
    }
    if (const auto found = data.find("lock_action"); found != data.end()) {
        if (!found->is_object()) return failure("lock_action is not an object");
        if (const auto action = found->find("action_type"); action != found->end()) {
            if (!action->is_string()) return failure("action_type is not a text");
            settings.action_type.set(action->get<std::string>());
        }
    }
    settings.rules.clear();
    if (const auto found = data.find("rules"); found != data.end()) {
        if (!found->is_array()) return failure("rules is not an array");
        for (std::size_t index = 0; index < found->size(); ++index) {
            const Expected<RuleRecord> rule = rule_from_json((*found)[index], index);
            if (!rule) return failure(rule.error());
            settings.rules.push_back(std::make_unique<EditableRule>(*rule));
        }
    }
    return {LoadStatus::loaded, {}, {}};
}

Expected<SettingsRecord> convert_tk_vars_to_data(const EditableSettings& settings) {
    const auto seconds = read_whole_number(settings.countdown_seconds.get());
    if (!seconds) {
        return Expected<SettingsRecord>::failure("countdown_seconds: '" + settings.countdown_seconds.get() +
                                                 "' is not a whole number");
    }
    SettingsRecord record;
    record.auto_start = settings.auto_start.get();
    record.holiday_file = settings.holiday_file.get();
    record.countdown_seconds = *seconds;
    record.action_type = settings.action_type.get();
    record.rules = settings.rule_records();
    return record;
}

}  // namespace kairon
