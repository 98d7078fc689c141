/*
 * Converts the time zones that Windows lists into the program's own TimeZone. system_time_zone
 * walks the list to the wanted key, takes the zone's general rules and then adds those of each
 * year in the range that the system reports. Both kinds of rules pass through rules_from, which
 * has transition_from check the two dates.
 */
#include "win32_time_zone.h"

#include <windows.h>

#include "win32_util.h"

namespace kairon {
namespace {

// A transition as the system writes it: in the form of a rule (year 0; the week in wDay). A date
// of one year only is none of ours: no zone of today's list uses it.
ZoneTransition transition_from(const SYSTEMTIME& date) {
    // Month 0 stands for no transition. In a rule the day is the week's number and 5 means the
    // last: month 3, day 2, weekday 0 is the second Sunday in March.
    if (date.wYear != 0 || date.wMonth < 1 || date.wMonth > 12) return {};
    return ZoneTransition{date.wMonth, date.wDay, date.wDayOfWeek, date.wHour, date.wMinute, date.wSecond};
}

ZoneRules rules_from(LONG bias, LONG standard_bias, LONG daylight_bias, const SYSTEMTIME& standard, const SYSTEMTIME& daylight) {
    ZoneRules rules{static_cast<int>(bias), static_cast<int>(standard_bias), static_cast<int>(daylight_bias),
                    transition_from(standard), transition_from(daylight)};
    // Transitions count only as a pair: if one is missing, both are cleared and the zone has no
    // change of time.
    if (rules.to_standard.month == 0 || rules.to_daylight.month == 0) rules.to_standard = rules.to_daylight = {};
    return rules;
}

}  // namespace

std::optional<TimeZone> system_time_zone(std::string_view key) {
    const std::wstring wanted = to_wide(key);
    // The system's key name field holds 128 characters with its terminator, so a longer name
    // cannot match.
    if (wanted.empty() || wanted.size() >= 128) return std::nullopt;
    for (DWORD index = 0;; ++index) {
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        // The end of the list is also reported as an error, which is what ends this loop for an
        // unknown key.
        if (::EnumDynamicTimeZoneInformation(index, &zone) != ERROR_SUCCESS) return std::nullopt;
        // Case is ignored here; the result carries the system's spelling of the key, not the
        // caller's.
        if (::CompareStringOrdinal(zone.TimeZoneKeyName, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        TimeZone found;
        found.key = to_utf8(zone.TimeZoneKeyName);
        found.rules = rules_from(zone.Bias, zone.StandardBias, zone.DaylightBias, zone.StandardDate, zone.DaylightDate);
        DWORD first = 0, last = 0;
        // The order is checked before the subtraction, which is unsigned: 2006 - 2007 would give
        // 4294967295. Without a usable range the zone keeps its general rules alone.
        if (::GetDynamicTimeZoneInformationEffectiveYears(&zone, &first, &last) == ERROR_SUCCESS && first <= last &&
            last - first < 200) {
            for (DWORD year = first; year <= last; ++year) {
                TIME_ZONE_INFORMATION rules{};
                if (!::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &zone, &rules)) continue;
                found.years[static_cast<int>(year)] =
                    rules_from(rules.Bias, rules.StandardBias, rules.DaylightBias, rules.StandardDate, rules.DaylightDate);
            }
        }
        return found;
    }
}

std::string time_zone_in_force() {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return {};
    return to_utf8(zone.TimeZoneKeyName);
}

}  // namespace kairon
