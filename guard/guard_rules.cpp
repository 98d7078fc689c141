/*
 * Keeps the settings, the compiled rules and the holidays in memory in step with two files, and
 * answers from memory which rule holds at a given moment. refresh compares each file's stamp with
 * the one of the last reading and reloads just the part that changed. in_force touches no file, so
 * its answer is as fresh as the last refresh, and before the first one it works on empty defaults.
 */
#include "guard_rules.h"

#include <utility>

#include "paths.h"

namespace kairon {

GuardRules::GuardRules(std::filesystem::path folder, InputFiles& files, Console& console)
    : folder_(std::move(folder)), files_(files), console_(console) {}

// A file that went away, or cannot be read, leaves no rules (settings) or no holidays: the guard
// enforces what the folder holds, as the monitor does with its own.
void GuardRules::refresh() {
    const std::filesystem::path settings_path = folder_ / path_from_utf8(CONFIG_FILE);
    const std::filesystem::path holidays_path = folder_ / path_from_utf8(DEFAULT_CSV_PATH_FILENAME);
    // The stamps are taken before the contents are read: a file written in between leaves an older
    // stamp behind, so the next refresh sees a difference and reads again.
    const std::optional<FileStamp> settings_stamp = files_.stamp(settings_path);
    const std::optional<FileStamp> holidays_stamp = files_.stamp(holidays_path);
    if (!read_once_ || settings_stamp != settings_stamp_) {
        settings_ = MonitorSettings{};
        if (settings_stamp) {
            const Expected<FileContent> content = files_.read(settings_path, SETTINGS_FILE_MAX_BYTES);
            const LoadResult loaded = content ? apply_monitor_settings_bytes(content->bytes, settings_)
                                              : LoadResult{LoadStatus::failed, content.error(), std::nullopt};
            if (loaded.status == LoadStatus::failed) console_.print_line("Error loading settings: " + loaded.error);
        }
        // Compiled also after a missing or failed file, so that rules_ does not go on enforcing
        // the previous settings.
        rules_ = CompiledRules(settings_.active_rules_data);
        settings_stamp_ = settings_stamp;
    }
    if (!read_once_ || holidays_stamp != holidays_stamp_) {
        holidays_.clear();
        if (holidays_stamp) {
            const Expected<FileContent> content = files_.read(holidays_path, HOLIDAY_FILE_MAX_BYTES);
            try {
                if (content) add_holiday_dates_lenient(content->bytes, holidays_);
            } catch (const std::exception& error) {
                // Dates added before the exception are dropped too, so no half-read list stays in
                // force.
                holidays_.clear();
                console_.print_line(std::string("Error loading holiday file: ") + error.what());
            }
        }
        holidays_stamp_ = holidays_stamp;
    }
    read_once_ = true;
}

std::optional<CompiledRules::RuleWindow> GuardRules::in_force(const LocalDateTime& now) const {
    return rules_.rule_in_force(holidays_, now);
}

}  // namespace kairon
