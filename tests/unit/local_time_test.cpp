/*
 * Checks the calendar arithmetic: dates to day numbers and back, weekdays, the limits of valid
 * dates, ISO texts, and date-times counted in microseconds from 1970-01-01. A walk over the whole
 * range of years shows that the two conversions undo each other without a gap. It would not notice
 * both being shifted by the same amount, so the known days after it fix the zero point. The tests
 * share no state and read no clock, so they can run in any order.
 */
#include "core/local_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kairon {
namespace {

TEST(LocalTime, DaysAndCivilDatesRoundTripOverTenThousandYears) {
    // From 0001-01-01 to 9999-12-31, each day must follow the previous one by exactly one.
    const std::int64_t first = days_from_civil(Date{1, 1, 1});
    const std::int64_t last = days_from_civil(Date{9999, 12, 31});
    // The years 1 to 9999 have 9999 * 365 days and 2499 - 99 + 24 = 2424 leap days, 3652059 in
    // all, so the first and the last lie 3652058 apart.
    ASSERT_EQ(last - first, 3652058);
    Date previous = civil_from_days(first);
    ASSERT_EQ(previous, (Date{1, 1, 1}));
    for (std::int64_t days = first + 1; days <= last; ++days) {
        const Date date = civil_from_days(days);
        // ASSERT ends the walk at the first wrong day; EXPECT could report millions.
        ASSERT_TRUE(is_valid_date(date.year, date.month, date.day)) << days;
        ASSERT_EQ(days_from_civil(date), days);
        const bool next_day = date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
        const bool next_month = date.year == previous.year && date.month == previous.month + 1 && date.day == 1;
        const bool next_year = date.year == previous.year + 1 && date.month == 1 && date.day == 1;
        ASSERT_TRUE(next_day || next_month || next_year) << format_date_iso(previous) << " then " << format_date_iso(date);
        ASSERT_GT(date, previous);
        previous = date;
    }
}

TEST(LocalTime, KnownDaysSinceTheEpoch) {
    EXPECT_EQ(days_from_civil(Date{1970, 1, 1}), 0);
    // 30 years of 365 days and 7 leap days make 10957 up to 2000-01-01; January and the leap
    // February add 31 + 29.
    EXPECT_EQ(days_from_civil(Date{2000, 3, 1}), 11017);
    EXPECT_EQ(days_from_civil(Date{1969, 12, 31}), -1);
    EXPECT_EQ(civil_from_days(-719162), (Date{1, 1, 1}));
    EXPECT_EQ(civil_from_days(20454), (Date{2026, 1, 1}));
}

TEST(LocalTime, WeekdaysOfKnownDates) {
    struct Case {
        Date date;
        int weekday;
    };
    // Sunday is 0 and Saturday 6. The dates before 1970 have negative day numbers, where a plain
    // remainder would be negative too.
    const Case cases[] = {
        {{1970, 1, 1}, 4},   {{1955, 1, 1}, 6},  {{2000, 1, 1}, 6},  {{2000, 2, 29}, 2},
        {{2024, 2, 29}, 4},  {{2026, 1, 1}, 4},  {{2026, 3, 9}, 1},  {{2026, 5, 3}, 0},
        {{1900, 1, 1}, 1},   {{1, 1, 1}, 1},     {{9999, 12, 31}, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(weekday(c.date), c.weekday) << format_date_iso(c.date);
}

TEST(LocalTime, LeapYearsFollowTheGregorianRules) {
    struct Case {
        int year;
        bool leap;
    };
    // 1900 and 2100 divide by 100 but not by 400 and are common years; 2000 and 2400 divide by 400
    // and are leap years.
    const Case cases[] = {{2024, true}, {2025, false}, {2000, true}, {1900, false}, {2100, false}, {2400, true}, {4, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_date(c.year, 2, 29), c.leap) << c.year;
        EXPECT_EQ(add_days(Date{c.year, 2, 28}, 1), (c.leap ? Date{c.year, 2, 29} : Date{c.year, 3, 1})) << c.year;
    }
}

TEST(LocalTime, ValidDatesAndTheirLimits) {
    EXPECT_TRUE(is_valid_date(2026, 12, 31));
    EXPECT_FALSE(is_valid_date(2026, 2, 30));
    EXPECT_FALSE(is_valid_date(2026, 4, 31));
    EXPECT_FALSE(is_valid_date(2026, 13, 1));
    EXPECT_FALSE(is_valid_date(2026, 0, 1));
    EXPECT_FALSE(is_valid_date(2026, 1, 0));
    // The year has to lie between 1 and 9999, so 0 and 10000 fall just outside.
    EXPECT_FALSE(is_valid_date(0, 1, 1));
    EXPECT_FALSE(is_valid_date(10000, 1, 1));
}

TEST(LocalTime, AddDaysCrossesMonthsAndYearsBothWays) {
    EXPECT_EQ(add_days(Date{2026, 12, 31}, 1), (Date{2027, 1, 1}));
    EXPECT_EQ(add_days(Date{2026, 3, 1}, -1), (Date{2026, 2, 28}));
    // January, February and March 2026 have 31 + 28 + 31 = 90 days.
    EXPECT_EQ(add_days(Date{2026, 1, 1}, 90), (Date{2026, 4, 1}));
    EXPECT_EQ(add_days(Date{2026, 1, 1}, -365), (Date{2025, 1, 1}));
}

TEST(LocalTime, IsoTextsAreWrittenAndReadExactly) {
    EXPECT_EQ(format_date_iso(Date{2026, 1, 5}), "2026-01-05");
    EXPECT_EQ(parse_date_iso("2026-01-05"), (Date{2026, 1, 5}));
    // Each text breaks the form in its own way: a short month, slashes, a day that does not exist,
    // a trailing space, no dashes, a letter, nothing at all.
    for (const std::string bad : {"2026-1-05", "2026/01/05", "2026-02-30", "2026-01-05 ", "20260105", "2026-0a-05", ""}) {
        EXPECT_FALSE(parse_date_iso(bad).has_value()) << bad;
    }
}

TEST(LocalTime, PartsOfADateTime) {
    const LocalDateTime time = LocalDateTime::from_parts(Date{2026, 3, 11}, 22, 5, 30.25);
    EXPECT_EQ(time.date(), (Date{2026, 3, 11}));
    EXPECT_EQ(time.hour(), 22);
    EXPECT_EQ(time.minute(), 5);
    // The quarter second is cut off here and in the formatted text.
    EXPECT_EQ(time.second(), 30);
    EXPECT_EQ(time.minutes_of_day(), 22 * 60 + 5);
    EXPECT_EQ(format_local_date_time(time), "2026-03-11 22:05:30");
}

TEST(LocalTime, NegativeMicrosBelongToTheDaysBeforeTheEpoch) {
    // One microsecond before the epoch is the last moment of 1969-12-31. Division that rounds
    // toward zero would put it on 1970-01-01, so the day has to be rounded down.
    const LocalDateTime one_before = LocalDateTime::from_micros(-1);
    EXPECT_EQ(one_before.date(), (Date{1969, 12, 31}));
    EXPECT_EQ(one_before.hour(), 23);
    EXPECT_EQ(one_before.minute(), 59);
    EXPECT_EQ(one_before.second(), 59);

    const LocalDateTime early = LocalDateTime::from_parts(Date{1955, 1, 1}, 6, 30);
    EXPECT_LT(early.micros(), 0);
    EXPECT_EQ(early.date(), (Date{1955, 1, 1}));
    EXPECT_EQ(early.hour(), 6);
    EXPECT_EQ(early.minute(), 30);
    EXPECT_EQ(early.second(), 0);

    // Exactly one day before the epoch: rounding down must not take off another day when nothing
    // is left over.
    const LocalDateTime midnight = LocalDateTime::from_micros(-86'400'000'000);
    EXPECT_EQ(midnight.date(), (Date{1969, 12, 31}));
    EXPECT_EQ(midnight.hour(), 0);
}

TEST(LocalTime, ArithmeticAndDifferences) {
    const LocalDateTime start = LocalDateTime::from_parts(Date{2026, 12, 31}, 23, 59, 30.0);
    // 23:59:30 plus 45.5 seconds is 00:00:15.5 on the next day, in the next year.
    const LocalDateTime later = start.plus_seconds(45.5);
    EXPECT_EQ(later.date(), (Date{2027, 1, 1}));
    EXPECT_EQ(later.second(), 15);
    EXPECT_DOUBLE_EQ(seconds_between(later, start), 45.5);
    EXPECT_DOUBLE_EQ(seconds_between(start, later), -45.5);
    EXPECT_EQ(start.plus_minutes(-24 * 60).date(), (Date{2026, 12, 30}));
    EXPECT_LT(start, later);
}

}  // namespace
}  // namespace kairon
