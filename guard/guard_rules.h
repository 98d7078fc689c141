// The rules as the guard reads them from the data folder: Kairon.json and the holiday file
// beside it, read again whenever one of them changed. The data folder is the guard's: what a
// user could write elsewhere counts for nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "calendar.h"
#include "file_io.h"
#include "history_event.h"
#include "holidays.h"
#include "ports.h"
#include "settings.h"

namespace kairon {

class GuardRules {
public:
    GuardRules(std::filesystem::path folder, InputFiles& files, Console& console);

    // Reads either file again when it changed since the last reading.
    void refresh();
    // The window of the rule in force at `now`, or nothing.
    std::optional<CompiledRules::RuleWindow> in_force(const LocalDateTime& now) const;
    // The countdown's length, at least one second.
    std::int64_t countdown_seconds() const { return settings_.countdown_seconds < 1 ? 1 : settings_.countdown_seconds; }
    const std::string& action_type() const { return settings_.action_type; }
    // The zone the settings were saved in (empty when they name none).
    const std::string& time_zone() const { return settings_.time_zone; }

private:
    std::filesystem::path folder_;
    InputFiles& files_;
    Console& console_;
    std::optional<FileStamp> settings_stamp_;
    std::optional<FileStamp> holidays_stamp_;
    bool read_once_ = false;
    MonitorSettings settings_;
    CompiledRules rules_;
    HolidaySet holidays_;
};

}  // namespace kairon
