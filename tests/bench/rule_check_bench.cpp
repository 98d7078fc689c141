// One whole rule check as the monitor runs it every five seconds: read the settings file, read
// the holiday file, test the rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "core/calendar.h"
#include "core/holidays.h"
#include "core/settings.h"

namespace kairon {
namespace {

const std::filesystem::path holiday_file = std::filesystem::path(KAIRON_SHARED_DATA_DIR) / "syukujitsu.csv";

SettingsRecord fifty_rules() {
    SettingsRecord record;
    record.holiday_file = holiday_file.string();
    for (int i = 0; i < 50; ++i) {
        RuleRecord rule;
        rule.id = i;
        rule.name = "ルール " + std::to_string(i + 1);
        // Windows spread over the day, none of them in force at the time tested below, so that
        // every rule is looked at.
        const int start = (i * 29) % (24 * 60);
        char start_text[8], end_text[8];
        std::snprintf(start_text, sizeof start_text, "%02d:%02d", start / 60, start % 60);
        std::snprintf(end_text, sizeof end_text, "%02d:%02d", (start / 60 + 1) % 24, start % 60);
        rule.start_time = start_text;
        rule.end_time = end_text;
        for (std::size_t day = 0; day < rule.days.size(); ++day) rule.days[day] = (i + static_cast<int>(day)) % 3 == 0;
        rule.days[2] = false;  // the tested date is a Tuesday
        rule.days[7] = false;
        record.rules.push_back(rule);
    }
    return record;
}

void BM_RuleCheck(benchmark::State& state) {
    std::random_device random;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kairon-bench-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path settings_file = folder / "Kairon.json";
    if (const auto error = write_settings_file(settings_file, fifty_rules())) {
        state.SkipWithError(error->c_str());
        return;
    }
    const LocalDateTime now = LocalDateTime::from_parts(Date{2026, 3, 10}, 12, 34, 56.0);

    MonitorSettings settings;
    HolidaySet holidays;
    for (auto _ : state) {
        const LoadResult settings_read = read_monitor_settings(settings_file, settings);
        const LoadResult holidays_read = read_holiday_file_lenient(holiday_file, holidays);
        const bool in_force = is_rule_satisfied(settings.active_rules_data, holidays, now);
        benchmark::DoNotOptimize(in_force);
        if (settings_read.status != LoadStatus::loaded || holidays_read.status != LoadStatus::loaded ||
            settings.active_rules_data.size() != 50 || holidays.size() < 1000 || in_force) {
            state.SkipWithError("the rule check did not read or decide as expected");
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_RuleCheck)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kairon

BENCHMARK_MAIN();
