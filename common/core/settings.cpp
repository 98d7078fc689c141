#include "settings.h"

#include <limits>

#include "json_format.h"
#include "text.h"

namespace kairon {
namespace {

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

std::optional<std::int64_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

LoadResult apply_monitor_settings_json(nlohmann::json data, MonitorSettings& settings) {
    if (!data.is_object()) return failure("The top level is not a JSON object");

    if (const auto found = data.find("countdown_seconds"); found != data.end()) {
        const auto seconds = whole_number(*found);
        if (!seconds) return failure("countdown_seconds is not a whole number");
        settings.countdown_seconds = *seconds;
    }
    if (const auto found = data.find("lock_action"); found != data.end()) {
        if (!found->is_object()) return failure("lock_action is not an object");
        if (const auto action = found->find("action_type"); action != found->end()) {
            if (!action->is_string()) return failure("action_type is not a string");
            settings.action_type = action->get<std::string>();
        }
    }
    if (const auto found = data.find("holiday_file"); found != data.end()) {
        if (!found->is_string()) return failure("holiday_file is not a string");
        settings.holiday_file = found->get<std::string>();
    }
    if (const auto found = data.find("rules"); found != data.end()) {
        if (!found->is_array()) return failure("rules is not an array");
        settings.active_rules_data = std::move(*found);
    }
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
    return format_json(json);
}

ErrorText write_settings_file(const std::filesystem::path& path, const SettingsRecord& record,
                              FileReplacementSteps& steps) {
    const Expected<std::string> text = settings_file_text(record);
    if (!text) return text.error();
    return replace_file_atomically(path, *text, steps);
}

Expected<std::string> settings_file_text(const SettingsRecord& record) {
    using Text = Expected<std::string>;
    std::string text = format_settings_file(record);
    // Written as it stands, such text would leave both programs without the settings.
    if (text.size() > SETTINGS_FILE_MAX_BYTES) {
        return Text::failure("the settings would make a file of " + std::to_string(text.size() / 1024) +
                             " KB, more than the " + std::to_string(SETTINGS_FILE_MAX_BYTES / 1024) +
                             " KB that the programs read");
    }
    if (!is_valid_utf8(text)) return Text::failure("The settings contain text that is not valid UTF-8");
    return text;
}

LoadResult read_monitor_settings(const std::filesystem::path& path, MonitorSettings& settings) {
    if (!path_exists(path)) return {LoadStatus::missing, {}, std::nullopt};
    const Expected<FileContent> file = read_regular_file(path, SETTINGS_FILE_MAX_BYTES);
    if (!file) return failure(file.error());
    LoadResult result = apply_monitor_settings_bytes(file->bytes, settings);
    result.stamp = file->stamp;
    return result;
}

LoadResult apply_monitor_settings_bytes(std::string_view bytes, MonitorSettings& settings) {
    // The JSON library would skip a byte-order mark silently; the file must not have one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return failure("Unexpected UTF-8 BOM at the start of the file");
    if (!is_valid_utf8(bytes)) return failure("The file is not valid UTF-8");
    // Besides its own errors the JSON library lets the allocator's through; none may end a check.
    try {
        return apply_monitor_settings_json(nlohmann::json::parse(bytes), settings);
    } catch (const nlohmann::json::exception& error) {
        return failure(shorten_quoted_input(error.what()));
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

}  // namespace kairon
