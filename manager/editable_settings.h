// The manager's editable copy of the settings: observable values that the main window's widgets
// are bound to, living for the whole run while windows come and go.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "file_io.h"
#include "observable.h"
#include "rule.h"
#include "settings.h"

namespace kairon {

class EditableRule {
public:
    // The values of the record, without any watch.
    explicit EditableRule(const RuleRecord& record);
    EditableRule(const EditableRule&) = delete;
    EditableRule& operator=(const EditableRule&) = delete;

    // The rule as it stands now, unsaved edits included.
    RuleRecord record() const;
    // Makes every write of the rule's values call `on_write`. Called once, after the values have
    // been given, so that building a rule never counts as an edit.
    void watch_writes(const std::function<void()>& on_write);

    std::int64_t id;
    Observable<std::string> name_var;
    Observable<bool> active;
    Observable<std::string> start_hour_var;
    Observable<std::string> start_minute_var;
    Observable<std::string> end_hour_var;
    Observable<std::string> end_minute_var;
    std::array<Observable<bool>, 8> days;  // indexed as DAY_KEYS

private:
    std::vector<Subscription> watches_;
};

struct EditableSettings {
    Observable<bool> auto_start{true};
    Observable<std::string> holiday_file;  // UTF-8
    std::string password_hash;             // never part of the settings file
    // The entry's text as typed; read as a number only where one is needed.
    Observable<std::string> countdown_seconds{std::string("15")};
    Observable<std::string> action_type{std::string("lock")};
    std::vector<std::unique_ptr<EditableRule>> rules;

    std::vector<RuleRecord> rule_records() const;
};

// A text of ASCII digits read as a whole number, leading zeros and all (099 is 99); nothing for
// any other text, the empty one included, or for a number too large to hold.
std::optional<std::int64_t> read_whole_number(std::string_view text);

// The keystroke validators: each sees the whole text that the field would hold after the edit.
bool validate_countdown_input(std::string_view proposed);
bool validate_time_input_hour(std::string_view proposed);
bool validate_time_input_minute(std::string_view proposed);

// A time part that the save accepts: not empty, and a whole number.
bool is_complete_time_part(std::string_view part);
bool _validate_single_rule_time(const RuleRecord& rule);

// Reads the settings file into the editable settings: missing when there is no file; failed
// with the error's text when it cannot be read or a member cannot be used, keeping the values
// and rules taken before the failure. No watch is attached to the rules it builds.
LoadResult read_manager_settings(const std::filesystem::path& path, EditableSettings& settings);

// The same for the file's bytes, once read.
LoadResult apply_manager_settings_bytes(std::string_view bytes, EditableSettings& settings);

// The settings record of the current values; fails while the countdown field holds no number.
Expected<SettingsRecord> convert_tk_vars_to_data(const EditableSettings& settings);

}  // namespace kairon
