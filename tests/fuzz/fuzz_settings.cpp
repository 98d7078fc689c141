// The monitor's reading of Kairon.json, then the rule test on what it read, both ways: on the
// list itself and on the list compiled once per read.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include "core/calendar.h"
#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    MonitorSettings settings;
    const LoadResult result =
        apply_monitor_settings_bytes(std::string_view(reinterpret_cast<const char*>(data), size), settings);
    if (result.status == LoadStatus::failed && result.error.size() > 400) std::abort();  // excerpts stay short
    HolidaySet holidays;
    holidays.add(Date{2026, 12, 15});
    const CompiledRules compiled(settings.active_rules_data);
    for (int minute = 0; minute < 24 * 60; minute += 97) {
        const LocalDateTime now = LocalDateTime::from_parts(Date{2026, 12, 15 + minute % 3}, minute / 60, minute % 60);
        if (compiled.is_satisfied(holidays, now) != is_rule_satisfied(settings.active_rules_data, holidays, now))
            std::abort();
    }
    return 0;
}
