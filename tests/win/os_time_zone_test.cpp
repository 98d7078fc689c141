// The zones as Windows lists them, converted by our own rules as Windows converts them.
#include "os/win32/win32_time_zone.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace kairon {
namespace {

// Walks the system's list until the key name matches exactly. The call fails past the last index,
// and the zeroed structure returned then has an empty key name, which the caller tests for.
DYNAMIC_TIME_ZONE_INFORMATION listed(const wchar_t* key) {
    for (DWORD index = 0;; ++index) {
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        if (::EnumDynamicTimeZoneInformation(index, &zone) != ERROR_SUCCESS) return {};
        if (std::wstring_view(zone.TimeZoneKeyName) == key) return zone;
    }
}

SYSTEMTIME system_time_of(double unix_seconds) {
    // FILETIME counts 100-nanosecond ticks from 1601, which is 11,644,473,600 seconds before the
    // Unix epoch. Unix second 0 therefore becomes 116,444,736,000,000,000 ticks, split below into
    // a low and a high half.
    const ULONGLONG ticks = static_cast<ULONGLONG>((unix_seconds + 11'644'473'600.0) * 10'000'000.0);
    FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME time{};
    ::FileTimeToSystemTime(&file, &time);
    return time;
}

// Gives the same layout as format_local_date_time, so the two can be compared as text.
std::string text_of(const SYSTEMTIME& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                  time.wSecond);
    return text;
}

TEST(OsTimeZoneTest, AZoneIsFoundByItsKeyNameWithTheRulesOfItsYears) {
    // Lower case on purpose: the lookup ignores case and gives back the key as the system spells
    // it.
    const std::optional<TimeZone> tokyo = system_time_zone("tokyo standard time");
    ASSERT_TRUE(tokyo.has_value());
    EXPECT_EQ(tokyo->key, "Tokyo Standard Time");
    // The bias is in minutes and is added to local time to get UTC, so nine hours ahead is -540
    // and eight hours behind is 480.
    EXPECT_EQ(tokyo->rules.bias, -540);
    EXPECT_EQ(tokyo->rules.to_daylight.month, 0) << "no daylight saving time";

    const std::optional<TimeZone> pacific = system_time_zone("Pacific Standard Time");
    ASSERT_TRUE(pacific.has_value());
    EXPECT_EQ(pacific->rules.bias, 480);
    // The second Sunday of March at 02:00. Until 2006 it was the first Sunday of April, which is
    // why that year needs an entry of its own.
    EXPECT_EQ(pacific->rules.to_daylight, (ZoneTransition{3, 2, 0, 2, 0, 0}));
    ASSERT_TRUE(pacific->years.contains(2006));
    EXPECT_EQ(pacific->years.at(2006).to_daylight, (ZoneTransition{4, 1, 0, 2, 0, 0}));

    // Only a whole key name counts: a path that leads on from a real key and the mere beginning of
    // one both find nothing.
    for (const char* unknown : {"", "Mars Standard Time", "Tokyo Standard Time\\..\\x", "Tokyo"}) {
        EXPECT_FALSE(system_time_zone(unknown).has_value()) << unknown;
    }
    EXPECT_TRUE(system_time_zone(time_zone_in_force()).has_value()) << time_zone_in_force();
}

// Every half hour of the days around the changes, and a moment of each month, in zones of both
// halves of the world and of the years before and after a change of rules.
TEST(OsTimeZoneTest, OurConversionAgreesWithTheSystemsInEachZone) {
    for (const wchar_t* key : {L"Tokyo Standard Time", L"Pacific Standard Time", L"Eastern Standard Time", L"GMT Standard Time",
                               L"AUS Eastern Standard Time", L"W. Europe Standard Time", L"India Standard Time"}) {
        // Not const, because GetTimeZoneInformationForYear takes a pointer to a changeable
        // structure.
        DYNAMIC_TIME_ZONE_INFORMATION listed_zone = listed(key);
        ASSERT_NE(listed_zone.TimeZoneKeyName[0], L'\0');
        const std::optional<TimeZone> zone = system_time_zone(to_utf8(key));
        ASSERT_TRUE(zone.has_value());
        int compared = 0;
        for (const int year : {2006, 2007, 2026}) {
            TIME_ZONE_INFORMATION rules{};
            ASSERT_TRUE(::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &listed_zone, &rules));
            std::vector<double> moments;
            const double new_year = static_cast<double>(days_from_civil(Date{year, 1, 1})) * 86'400.0;
            for (int month = 1; month <= 12; ++month) {
                moments.push_back(static_cast<double>(days_from_civil(Date{year, month, 15})) * 86'400.0 + 12 * 3600.0 + 17);
            }
            for (const SYSTEMTIME& change : {rules.StandardDate, rules.DaylightDate}) {
                // Month 0 means that the zone has no change in that year.
                if (change.wMonth == 0) continue;
                for (int day = 1; day <= 31; ++day) {
                    // The rule names a weekday and which one of the month it is. Taking each such
                    // weekday covers the change without working out its date, along with the weeks
                    // in which nothing may happen.
                    if (!is_valid_date(year, change.wMonth, day) || weekday(Date{year, change.wMonth, day}) != change.wDayOfWeek) continue;
                    const double midnight = static_cast<double>(days_from_civil(Date{year, change.wMonth, day})) * 86'400.0;
                    // From 12 hours before to 47.5 hours after midnight UTC, 120 moments, so the
                    // change is covered in zones on either side of UTC.
                    for (int step = -24; step < 96; ++step) moments.push_back(midnight + step * 1800.0);
                }
            }
            moments.push_back(new_year);
            for (const double moment : moments) {
                const SYSTEMTIME utc = system_time_of(moment);
                SYSTEMTIME expected{};
                ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(&rules, &utc, &expected));
                EXPECT_EQ(format_local_date_time(local_time_in(*zone, moment)), text_of(expected))
                    << to_utf8(key) << " at " << text_of(utc) << " UTC";
                ++compared;
            }
        }
        // A zone without changes still gives 12 months and a new year in each of three years: 13 ×
        // 3 = 39.
        EXPECT_GE(compared, 39) << to_utf8(key);
    }
}

}  // namespace
}  // namespace kairon
