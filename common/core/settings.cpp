/*
 * Turns a settings record into JSON text and reads such text back into rule records and the
 * monitor's settings. On the way out, settings_file_text formats the record and checks size and
 * encoding before write_settings_file touches the disk. On the way in, parse_settings_object
 * yields an object, typed_member checks the type of a member, and the rule readers take one record
 * at a time. Failures travel as texts in Expected, ErrorText or LoadResult, and the parsing and
 * applying steps turn standard exceptions into such texts.
 */
#include "settings.h"

#include <limits>
#include <utility>

#include "json_format.h"
#include "text.h"

namespace kairon {
namespace {

// An ordered_json keeps insertion order, so the order of these assignments is the order in the
// file; the plain json type would sort the keys.
nlohmann::ordered_json rule_to_json(const RuleRecord& rule) {
    nlohmann::ordered_json days = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < DAY_KEYS.size(); ++i) days[std::string(DAY_KEYS[i])] = rule.days[i];

    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = rule.id;
    json["name"] = rule.name;
    json["active"] = rule.active;
    json["start_time"] = rule_time_text(rule.start_hour, rule.start_minute);
    json["end_time"] = rule_time_text(rule.end_hour, rule.end_minute);
    json["days"] = std::move(days);
    return json;
}

LoadResult failure(std::string error) { return {LoadStatus::failed, std::move(error), std::nullopt}; }

bool has_type(const nlohmann::json& value, MemberType type) {
    switch (type) {
    case MemberType::text: return value.is_string();
    case MemberType::whole_number:
        // The library stores a parsed non-negative number as unsigned, and is_number_integer
        // accepts both kinds. So 15 passes, while 9223372036854775808, one above the signed
        // maximum, is refused here instead of wrapping to a negative value in a later
        // get<std::int64_t>().
        return value.is_number_integer() &&
               (!value.is_number_unsigned() ||
                value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case MemberType::object: return value.is_object();
    case MemberType::array: return value.is_array();
    }
    // Reached only for a value outside the enumeration.
    return false;
}

std::string_view type_name(MemberType type) {
    switch (type) {
    case MemberType::text: return "a text";
    case MemberType::whole_number: return "a whole number";
    case MemberType::object: return "an object";
    case MemberType::array: return "an array";
    }
    return "of its type";
}

// The hour and minute texts of a rule's time member, or the error's text.
ErrorText read_rule_time(const nlohmann::json& record, const char* key, const RuleReading& reading, std::string& hour,
                         std::string& minute) {
    const auto found = record.find(key);
    if (found == record.end()) {
        if (!reading.midnight_when_time_absent) return std::string(key) + " is absent";
        hour = "00";
        minute = "00";
        return std::nullopt;
    }
    // get_ref gives the string inside `record`, so the views in `parts` stay valid until they are
    // copied below; a get<std::string>() here would leave them pointing into a destroyed
    // temporary.
    const auto parts = found->is_string() ? split_rule_time(found->get_ref<const std::string&>()) : std::nullopt;
    // For "22:00:00" the as_typed form accepts 22 and 00, while the minutes form refuses it
    // because of the extra part. "7:5" passes both, and "7:xx" passes only as_typed.
    const bool usable = parts && (reading.times == RuleTimeForm::as_typed ||
                                  (!parts->more_parts && rule_time_minutes(parts->hour, parts->minute)));
    if (!usable) return std::string(key) + " is not an hour:minute text";
    hour = parts->hour;
    minute = parts->minute;
    return std::nullopt;
}

ErrorText read_rule_identity(const nlohmann::json& record, RuleRecord& rule) {
    const auto id = typed_member(record, "id", MemberType::whole_number);
    if (!id) return id.error();
    // Two tests are at work: `id` itself is false on a wrong type, and the pointer inside it is
    // null when the member is absent.
    rule.id = *id ? (*id)->get<std::int64_t>() : -1;
    const auto name = typed_member(record, "name", MemberType::text);
    if (!name) return name.error();
    rule.name = *name ? (*name)->get<std::string>() : "Unnamed Rule";
    return std::nullopt;
}

ErrorText read_rule_days(const nlohmann::json& record, RuleRecord& rule) {
    const auto days = typed_member(record, "days", MemberType::object);
    if (!days) return days.error();
    // `rule` may still hold the days of the record read before it, so they are cleared before the
    // early return for an absent `days`.
    rule.days = {};
    if (!*days) return std::nullopt;
    for (std::size_t day = 0; day < DAY_KEYS.size(); ++day) {
        const auto flag = (*days)->find(DAY_KEYS[day]);
        rule.days[day] = flag != (*days)->end() && json_truthy(*flag);
    }
    return std::nullopt;
}

LoadResult apply_monitor_settings_json(nlohmann::json& data, MonitorSettings& settings) {
    const auto seconds = typed_member(data, "countdown_seconds", MemberType::whole_number);
    if (!seconds) return failure(seconds.error());
    // Each value is stored as soon as its own check passes, so a later failure leaves the earlier
    // ones changed. An absent member keeps the value that `settings` already had.
    if (*seconds) settings.countdown_seconds = (*seconds)->get<std::int64_t>();
    const auto action_type = action_type_member(data);
    if (!action_type) return failure(action_type.error());
    if (*action_type) settings.action_type = (*action_type)->get<std::string>();
    const auto holiday_file = typed_member(data, "holiday_file", MemberType::text);
    if (!holiday_file) return failure(holiday_file.error());
    if (*holiday_file) settings.holiday_file = (*holiday_file)->get<std::string>();
    const auto rules = typed_member(data, "rules", MemberType::array);
    if (!rules) return failure(rules.error());
    // The array is moved out of `data`, which is why this function takes it non-const. Only its
    // being an array is checked here; the records in it are not.
    if (*rules) settings.active_rules_data = std::move(**rules);
    // Unlike the members above, the zone does not survive from an earlier read: a file without a
    // usable one leaves it empty.
    settings.time_zone.clear();
    if (const auto zone = data.find("time_zone"); zone != data.end() && zone->is_string() &&
                                                   zone->get_ref<const std::string&>().size() <= SETTINGS_TIME_ZONE_BYTES) {
        settings.time_zone = zone->get<std::string>();
    }
    // The stamp stays empty here because only read_monitor_settings has the file it belongs to.
    return {LoadStatus::loaded, {}, std::nullopt};
}

}  // namespace

std::string format_settings_file(const SettingsRecord& record) {
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (const RuleRecord& rule : record.rules) rules.push_back(rule_to_json(rule));

    nlohmann::ordered_json lock_action = nlohmann::ordered_json::object();
    lock_action["action_type"] = record.action_type;

    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["auto_start"] = record.auto_start;
    json["holiday_file"] = record.holiday_file;
    json["countdown_seconds"] = record.countdown_seconds;
    json["lock_action"] = std::move(lock_action);
    json["rules"] = std::move(rules);
    if (!record.time_zone.empty()) json["time_zone"] = record.time_zone;
    return format_json(json);
}

Expected<std::string> write_settings_file(const std::filesystem::path& path, const SettingsRecord& record,
                                          FileReplacementSteps& steps) {
    Expected<std::string> text = settings_file_text(record);
    // Refused text returns before the replacement starts, so the existing file is not touched.
    if (!text) return text;
    if (auto error = replace_file_atomically(path, *text, steps)) return Expected<std::string>::failure(std::move(*error));
    return text;
}

Expected<std::string> settings_file_text(const SettingsRecord& record) {
    using Text = Expected<std::string>;
    std::string text = format_settings_file(record);
    // Written as it stands, such text would leave both programs without the settings.
    if (text.size() > SETTINGS_FILE_MAX_BYTES) {
        // Both sizes are whole kilobytes: a text of 1572864 bytes is reported as 1536 KB against
        // the limit of 1024 KB.
        return Text::failure("the settings would make a file of " + std::to_string(text.size() / 1024) +
                             " KB, more than the " + std::to_string(SETTINGS_FILE_MAX_BYTES / 1024) +
                             " KB that the programs read");
    }
    if (!is_valid_utf8(text)) return Text::failure("The settings contain text that is not valid UTF-8");
    return text;
}

std::optional<std::string> settings_text_with_time_zone(std::string_view text, const std::string& zone) {
    if (zone.empty()) return std::nullopt;
    if (text.empty()) {
        // With no file to stamp, the result is a complete file of default values: auto start on,
        // 15 seconds, the lock action, no rules, and the zone.
        SettingsRecord record;
        record.time_zone = zone;
        return format_settings_file(record);
    }
    // The last argument turns exceptions off; text that does not parse comes back as a discarded
    // value, tested on the next line.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
    // The mere presence of the key counts, so a `time_zone` of null or of another type is left
    // alone too.
    if (json.is_discarded() || !json.is_object() || json.contains("time_zone")) return std::nullopt;
    // A new key goes to the end of an ordered_json, and the other members keep their places.
    json["time_zone"] = zone;
    std::string stamped = format_json(json);
    // Stamping can push a text just under the limit over it, and read_monitor_settings would then
    // refuse the file.
    if (stamped.size() > SETTINGS_FILE_MAX_BYTES) return std::nullopt;
    return stamped;
}

bool json_truthy(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case nlohmann::json::value_t::number_float: return value.get<double>() != 0.0;
    // Only the length counts, so the texts "false" and "0" are both set flags.
    case nlohmann::json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: return !value.empty();
    case nlohmann::json::value_t::binary: return !value.get_binary().empty();
    // Null ends up here.
    default: return false;
    }
}

Expected<nlohmann::json> parse_settings_object(std::string_view bytes) {
    using Result = Expected<nlohmann::json>;
    // The JSON library would skip a byte-order mark silently; the file must not have one.
    if (bytes.starts_with(utf8_bom)) return Result::failure("Unexpected UTF-8 BOM at the start of the file");
    if (!is_valid_utf8(bytes)) return Result::failure("The file is not valid UTF-8");
    // Besides its own errors the JSON library lets the allocator's through; neither may end a
    // program's start or a rule check.
    try {
        nlohmann::json data = nlohmann::json::parse(bytes);
        if (!data.is_object()) return Result::failure("The top level is not a JSON object");
        return data;
    } catch (const nlohmann::json::exception& error) {
        return Result::failure(shorten_quoted_input(error.what()));
    } catch (const std::exception& error) {
        return Result::failure(error.what());
    }
}

Expected<const nlohmann::json*> typed_member(const nlohmann::json& object, const char* key, MemberType type) {
    const auto found = object.find(key);
    // Absence is a success holding a null pointer, so callers test twice. A member present with
    // the value null is not absent: it fails the type check below.
    if (found == object.end()) return nullptr;
    if (!has_type(*found, type)) {
        return Expected<const nlohmann::json*>::failure(std::string(key) + " is not " + std::string(type_name(type)));
    }
    // The pointer leads into `object` and is good only while that object lives and the member is
    // neither removed nor moved away.
    return &*found;
}

Expected<nlohmann::json*> typed_member(nlohmann::json& object, const char* key, MemberType type) {
    // std::as_const picks the const overload; without it this function would call itself without
    // end. Casting the const away afterwards is allowed because `object` came in non-const.
    const auto member = typed_member(std::as_const(object), key, type);
    if (!member) return Expected<nlohmann::json*>::failure(member.error());
    return const_cast<nlohmann::json*>(*member);
}

Expected<const nlohmann::json*> action_type_member(const nlohmann::json& settings) {
    const auto lock_action = typed_member(settings, "lock_action", MemberType::object);
    // A wrong type and an absent `lock_action` are both handed on unchanged, since the result type
    // is the same.
    if (!lock_action || !*lock_action) return lock_action;
    return typed_member(**lock_action, "action_type", MemberType::text);
}

ErrorText read_rule_record(const nlohmann::json& record, const RuleReading& reading, RuleRecord& rule) {
    if (!record.is_object()) return std::string("not an object");
    if (reading.identity) {
        if (auto error = read_rule_identity(record, rule)) return error;
    }
    const auto active = record.find("active");
    // The `active` flag has no type check: any value is judged by json_truthy, so 1 is on and ""
    // is off. When it is absent, the manager's reading gives true and the monitor's false.
    rule.active = active == record.end() ? reading.active_when_absent : json_truthy(*active);
    if (auto error = read_rule_time(record, "start_time", reading, rule.start_hour, rule.start_minute)) return error;
    if (auto error = read_rule_time(record, "end_time", reading, rule.end_hour, rule.end_minute)) return error;
    return read_rule_days(record, rule);
}

Expected<RuleRecord> read_rule_record(const nlohmann::json& record, const RuleReading& reading) {
    // Starting from a fresh record gives the members that `reading` skips their defaults, an id of
    // -1 and an empty name.
    RuleRecord rule;
    if (auto error = read_rule_record(record, reading, rule)) return Expected<RuleRecord>::failure(std::move(*error));
    return rule;
}

LoadResult read_monitor_settings(const std::filesystem::path& path, MonitorSettings& settings) {
    // Tested first so that a missing file is told apart from one that cannot be read.
    if (!path_exists(path)) return {LoadStatus::missing, {}, std::nullopt};
    const Expected<FileContent> file = read_regular_file(path, SETTINGS_FILE_MAX_BYTES);
    if (!file) return failure(file.error());
    LoadResult result = apply_monitor_settings_bytes(file->bytes, settings);
    // Set even when applying the bytes failed, because the stamp belongs to the content that was
    // read, whatever the verdict on it.
    result.stamp = file->stamp;
    return result;
}

LoadResult apply_monitor_settings_bytes(std::string_view bytes, MonitorSettings& settings) {
    Expected<nlohmann::json> data = parse_settings_object(bytes);
    if (!data) return failure(data.error());
    // Copying the values can exhaust memory as parsing can.
    try {
        // Values taken before an exception stay in `settings`, as with an ordinary failure.
        return apply_monitor_settings_json(*data, settings);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

}  // namespace kairon
