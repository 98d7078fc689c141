// The settings file Kairon.json: the record the manager writes, the reading of its members and
// rule records that both programs share, and the monitor's copy of it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "errors.h"
#include "file_io.h"
#include "rule.h"

namespace kairon {

struct SettingsRecord {
    bool auto_start = true;
    std::string holiday_file;  // UTF-8
    std::int64_t countdown_seconds = 15;
    std::string action_type = "lock";
    std::vector<RuleRecord> rules;
    // The protected mode's: the Windows key name of the zone the parent saved the rules in; empty
    // (and not written) in the per-user installation.
    std::string time_zone;
};

// The exact text of the settings file for the record.
std::string format_settings_file(const SettingsRecord& record);

// Writes settings_file_text, replacing the file whole in one step (a failure leaves the old file
// as it was). The text written, which the history hashes, or the error's text.
Expected<std::string> write_settings_file(const std::filesystem::path& path, const SettingsRecord& record,
                                          FileReplacementSteps& steps = system_file_replacement_steps());

// Flags read from the file count as set unless false, null, 0, "", [] or {}: the manager writes
// only true and false, and both programs read hand-edited flags by this rule.
bool json_truthy(const nlohmann::json& value);

// The settings file's bytes as the JSON object they hold. Refused with the error's text: a
// byte-order mark, ill-formed UTF-8, text that does not parse, a top level that is not an object.
Expected<nlohmann::json> parse_settings_object(std::string_view bytes);

// The JSON types of the file's members. A whole number must fit in 64 bits with a sign.
enum class MemberType { text, whole_number, object, array };

// The member `key` of `object` when it has the type that the file gives it; nullptr when the
// object lacks it; otherwise the error's text, such as "holiday_file is not a text", worded alike
// in both programs.
Expected<const nlohmann::json*> typed_member(const nlohmann::json& object, const char* key, MemberType type);
Expected<nlohmann::json*> typed_member(nlohmann::json& object, const char* key, MemberType type);

// The text of `lock_action`.`action_type` of the settings object; nullptr when either is absent.
Expected<const nlohmann::json*> action_type_member(const nlohmann::json& settings);

// How the time members of a rule record are read.
enum class RuleTimeForm {
    // The parts around the first ":" as they stand, for editing: 7:5 gives 7 and 5, 22:00:00
    // gives 22 and 00. A time without ":" cannot be used.
    as_typed,
    // Exactly hour ":" minute of ASCII digits, that make minutes of day (25:00 does, 22:00:00
    // does not). Any other time cannot be used.
    minutes,
};

// What differs between the two programs' reading of a rule record. The checks of each member,
// the truthiness of flags and the error texts are the same for both.
struct RuleReading {
    // Whether `id` and `name` are read and checked, an absent one giving -1 or "Unnamed Rule";
    // if not, they are ignored whatever they hold.
    bool identity;
    // What an absent `active` counts as.
    bool active_when_absent;
    // Whether an absent `start_time` or `end_time` reads as hour "00" and minute "00"; if not,
    // a record without both times cannot be used.
    bool midnight_when_time_absent;
    RuleTimeForm times;
};

// The manager shows every rule for editing, filling in what is absent; it refuses the whole file
// at a record that it cannot use.
inline constexpr RuleReading MANAGER_RULE_READING{
    .identity = true, .active_when_absent = true, .midnight_when_time_absent = true, .times = RuleTimeForm::as_typed};
// The monitor uses the records as they stand and skips the ones it cannot use.
inline constexpr RuleReading MONITOR_RULE_READING{
    .identity = false, .active_when_absent = false, .midnight_when_time_absent = false, .times = RuleTimeForm::minutes};

// One rule record of the file, read as `reading` says; the error's text, naming the member, when
// it cannot be used. An absent `days`, or an absent key in it, is a flag not set; a `days` that is
// not an object cannot be used.
Expected<RuleRecord> read_rule_record(const nlohmann::json& record, const RuleReading& reading);

// The same into `rule`, for the monitor, which reads every rule of the file again whenever the
// file changes and so reuses one record for all of them: every member that `reading` reads is
// set, the others keep what they held; after a failure `rule` holds a part of the record.
ErrorText read_rule_record(const nlohmann::json& record, const RuleReading& reading, RuleRecord& rule);

// The monitor's copy of the settings. The values are kept as the file holds them: the
// countdown copes with lengths below 1 and the action with unknown types.
struct MonitorSettings {
    std::int64_t countdown_seconds = 15;
    std::string action_type = "lock";
    std::string holiday_file;  // UTF-8
    nlohmann::json active_rules_data = nlohmann::json::array();
    // "time_zone" when it is a text of a zone name's length; empty otherwise (a value of another
    // kind fails nothing: the reader then falls back on another zone).
    std::string time_zone;
};

// A zone's key name is short ("Tokyo Standard Time").
inline constexpr std::size_t SETTINGS_TIME_ZONE_BYTES = 128;

// A settings file of a few rules is a few kilobytes; anything this large is not one.
inline constexpr std::size_t SETTINGS_FILE_MAX_BYTES = 1 << 20;

// The text of the settings file for the record, as the manager saves it; refused when the
// programs could not read it back: larger than SETTINGS_FILE_MAX_BYTES, or not valid UTF-8.
Expected<std::string> settings_file_text(const SettingsRecord& record);

// The settings text with "time_zone" added, as the protected setup stamps the settings it copies:
// the same members in the same order, the zone last. Nothing when the text already names a zone
// or is not a JSON object (the file is then left as it is); a missing file is the empty text.
std::optional<std::string> settings_text_with_time_zone(std::string_view text, const std::string& zone);

// Missing file: nothing changes. Otherwise the values are taken in the order countdown_seconds,
// lock_action.action_type, holiday_file, rules; a failure keeps what was taken before it.
// A file that is not a regular file or is larger than SETTINGS_FILE_MAX_BYTES fails to read.
LoadResult read_monitor_settings(const std::filesystem::path& path, MonitorSettings& settings);

// The same for the file's bytes, once read.
LoadResult apply_monitor_settings_bytes(std::string_view bytes, MonitorSettings& settings);

}  // namespace kairon
