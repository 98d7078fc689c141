// The settings file Kairon.json: the record the manager writes and the monitor's reading of it.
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
};

// The exact text of the settings file for the record.
std::string format_settings_file(const SettingsRecord& record);

// Writes settings_file_text, replacing the file whole in one step (a failure leaves the old file
// as it was). The error's text, or nothing on success.
ErrorText write_settings_file(const std::filesystem::path& path, const SettingsRecord& record,
                              FileReplacementSteps& steps = system_file_replacement_steps());

// The monitor's copy of the settings. The values are kept as the file holds them: the
// countdown copes with lengths below 1 and the action with unknown types.
struct MonitorSettings {
    std::int64_t countdown_seconds = 15;
    std::string action_type = "lock";
    std::string holiday_file;  // UTF-8
    nlohmann::json active_rules_data = nlohmann::json::array();
};

// A settings file of a few rules is a few kilobytes; anything this large is not one.
inline constexpr std::size_t SETTINGS_FILE_MAX_BYTES = 1 << 20;

// The text of the settings file for the record, as the manager saves it; refused when the
// programs could not read it back: larger than SETTINGS_FILE_MAX_BYTES, or not valid UTF-8.
Expected<std::string> settings_file_text(const SettingsRecord& record);

// Missing file: nothing changes. Otherwise the values are taken in the order countdown_seconds,
// lock_action.action_type, holiday_file, rules; a failure keeps what was taken before it.
// A file that is not a regular file or is larger than SETTINGS_FILE_MAX_BYTES fails to read.
LoadResult read_monitor_settings(const std::filesystem::path& path, MonitorSettings& settings);

// The same for the file's bytes, once read.
LoadResult apply_monitor_settings_bytes(std::string_view bytes, MonitorSettings& settings);

}  // namespace kairon
