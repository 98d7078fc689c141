/*
 * Moves the manager's settings between the JSON bytes of the file, the observable values the
 * editors work on, and the plain record handed on for saving. Loading checks the members one after
 * another and sets each value as it goes; the way back copies the values out and turns the
 * countdown's text into a number. In between, the validate functions judge text as it is typed.
 * They let an empty entry pass, while the checks on finished values refuse it, so a field can be
 * cleared during editing but not left that way.
 */
#include "editable_settings.h"

#include <limits>

#include <nlohmann/json.hpp>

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

// At most two characters count, leading zeros included: with a maximum of 23, "07" passes, "24"
// fails on its value and "007" on its length. A sign or a letter fails because read_whole_number()
// takes digits only.
bool validate_short_number(std::string_view proposed, std::int64_t maximum) {
    if (proposed.empty()) return true;
    if (proposed.size() > 2) return false;
    const auto number = read_whole_number(proposed);
    return number && *number <= maximum;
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
    // The days are set one by one after the members above. No watch exists yet at this point, so
    // filling a new rule reports no edit.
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

// The lambdas hold their own copy of on_write, because the watches outlive this call. The
// subscriptions are added to watches_, so a second call would add another set beside the first
// instead of replacing it.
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

// Nothing comes back for an empty text, for any character but 0 to 9, and for a number beyond 64
// bits signed.
std::optional<std::int64_t> read_whole_number(std::string_view text) {
    if (!is_ascii_digits(text)) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        // Tested before the multiplication, since signed overflow is undefined. The largest value
        // ends in 5807: after 922337203685477580 a digit 7 still fits, while for 8 the bound drops
        // to 922337203685477579 and the number is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool validate_countdown_input(std::string_view proposed) {
    if (proposed.empty()) return true;
    // The length is not limited, so that leading zeros pass: only the number counts.
    const auto first_nonzero = proposed.find_first_not_of('0');
    // "007" is judged as "7" and passes; "000" is judged as "0" and fails the lower bound of 1;
    // "0100" leaves three digits and fails.
    const std::string_view significant = first_nonzero == std::string_view::npos ? "0" : proposed.substr(first_nonzero);
    // The digits are checked on the whole text, not only on the part after the zeros.
    if (!is_ascii_digits(proposed) || significant.size() > 2) return false;
    const auto number = read_whole_number(significant);
    return number && *number >= 1 && *number <= 99;
}

bool validate_time_input_hour(std::string_view proposed) { return validate_short_number(proposed, 23); }

bool validate_time_input_minute(std::string_view proposed) { return validate_short_number(proposed, 59); }

// Only ASCII digits: any other text would be written into the file as something the monitor
// cannot read as a time, and the rule would silently never apply.
bool is_complete_time_part(std::string_view part) { return read_whole_number(part).has_value(); }

// Asks only that all four parts are readable numbers; the limits of 23 and 59 are applied by the
// validate_time_input functions.
bool _validate_single_rule_time(const RuleRecord& rule) {
    return is_complete_time_part(rule.start_hour) && is_complete_time_part(rule.start_minute) &&
           is_complete_time_part(rule.end_hour) && is_complete_time_part(rule.end_minute);
}

// A file that is not there is reported as missing, apart from one that cannot be read, so the
// caller can tell the two. In both cases the settings stay untouched.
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

// A member that is absent leaves its value as it was. Values are set in the order they are read,
// so after a failure the settings hold whatever came before the faulty member.
static LoadResult apply_manager_settings_unguarded(std::string_view bytes, EditableSettings& settings) {
    const Expected<nlohmann::json> data = parse_settings_object(bytes);
    if (!data) return failure(data.error());

    // Any JSON type is taken here and judged by its truth value, whereas the members below must
    // have their expected type.
    if (const auto found = data->find("auto_start"); found != data->end()) settings.auto_start.set(json_truthy(*found));
    const auto holiday_file = typed_member(*data, "holiday_file", MemberType::text);
    // Two tests for each typed member: the outer one catches an error, the inner one tells whether
    // the member is there at all.
    if (!holiday_file) return failure(holiday_file.error());
    if (*holiday_file) settings.holiday_file.set((*holiday_file)->get<std::string>());
    // The entry holds the number as a text.
    const auto seconds = typed_member(*data, "countdown_seconds", MemberType::whole_number);
    if (!seconds) return failure(seconds.error());
    if (*seconds) settings.countdown_seconds.set(std::to_string((*seconds)->get<std::int64_t>()));
    const auto action_type = action_type_member(*data);
    if (!action_type) return failure(action_type.error());
    if (*action_type) settings.action_type.set((*action_type)->get<std::string>());

    // Cleared only once the top-level members have passed, so an error in those keeps the old
    // rules. A file without "rules" loads as an empty list.
    settings.rules.clear();
    const auto rules = typed_member(*data, "rules", MemberType::array);
    if (!rules) return failure(rules.error());
    if (!*rules) return {LoadStatus::loaded, {}, {}};
    for (std::size_t index = 0; index < (*rules)->size(); ++index) {
        const Expected<RuleRecord> rule = read_rule_record((**rules)[index], MANAGER_RULE_READING);
        // Counted from 1 for the reader: a fault in the first entry is reported as "rule 1". The
        // rules before the faulty one are already in the list.
        if (!rule) return failure("rule " + std::to_string(index + 1) + ": " + rule.error());
        settings.rules.push_back(std::make_unique<EditableRule>(*rule));
    }
    return {LoadStatus::loaded, {}, {}};
}

// The countdown is the one value that can fail here: an entry left empty gives an error that
// quotes it, not a default, while "007" is saved as 7. The rules' times are copied as they are, so
// _validate_single_rule_time() is a separate check.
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
