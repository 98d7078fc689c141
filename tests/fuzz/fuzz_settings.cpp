// The monitor's reading of Kairon.json, then the rule test on what it read: the compiled form
// that the monitor uses must decide as the rule test written straight on the records does. Each
// record is read the manager's way too, which must agree with the monitor's where both use it.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include "core/calendar.h"
#include "core/settings.h"
#include "unit/rule_oracle.h"

namespace {

void check_both_readings_agree(const nlohmann::json& rules) {
    using namespace kairon;
    if (!rules.is_array()) return;
    for (const nlohmann::json& record : rules) {
        const Expected<RuleRecord> monitor = read_rule_record(record, MONITOR_RULE_READING);
        const Expected<RuleRecord> manager = read_rule_record(record, MANAGER_RULE_READING);
        if (!monitor || !manager) continue;
        if (monitor->start_hour != manager->start_hour || monitor->start_minute != manager->start_minute ||
            monitor->end_hour != manager->end_hour || monitor->end_minute != manager->end_minute ||
            monitor->days != manager->days || (record.contains("active") && monitor->active != manager->active)) {
            std::abort();
        }
    }
}

}  // namespace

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
        if (compiled.is_satisfied(holidays, now) != test::is_rule_satisfied(settings.active_rules_data, holidays, now))
            std::abort();
    }
    check_both_readings_agree(settings.active_rules_data);
    return 0;
}
