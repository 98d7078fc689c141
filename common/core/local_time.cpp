/*
 * Does calendar arithmetic by turning dates into a day number counted from 1970-01-01 and back.
 * Weekdays and day offsets work on that number, and a LocalDateTime is a single count of
 * microseconds from the same midnight, from which the date and the clock fields are computed on
 * demand. Divisions that can meet negative values round downwards, so moments before 1970 come out
 * right too. No time zone or clock change enters into the calculations.
 */
#include "local_time.h"

#include <cmath>
#include <cstdio>

namespace kairon {
namespace {

constexpr std::int64_t micros_per_second = 1'000'000;
constexpr std::int64_t micros_per_day = 86'400 * micros_per_second;

// C++ division rounds towards zero: -1 / 7 is 0, where the calendar code needs -1. The quotient is
// lowered by one when there is a remainder and the signs differ. The divisor must not be zero.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table directly and must be 1 to 12; is_valid_date tests that range before
// it calls here.
int days_in_month(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

}  // namespace

bool is_valid_date(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// Days since 1970-01-01 in the proleptic Gregorian calendar (eras of 400 years).
std::int64_t days_from_civil(const Date& date) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_from_march = date.month > 2 ? date.month - 3 : date.month + 9;
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March, 31 for
    // April, 61 for May.
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the era is 4, the year of the era 369 and the day of the era 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    return era * 146097 + day_of_era - 719468;
}

Date civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    // Leap days are taken out before dividing by 365. On the era's last day, 146096, this gives
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, one year too
    // many.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    const int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    // January and February were counted with the year before, so they get their calendar year back
    // here.
    const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return Date{year, month, day};
}

Date add_days(const Date& date, std::int64_t days) { return civil_from_days(days_from_civil(date) + days); }

int weekday(const Date& date) {
    // 1970-01-01 was a Thursday.
    const std::int64_t days = days_from_civil(date) + 4;
    // Sunday is 0 and Saturday 6. The floored remainder keeps dates before 1970 within that range.
    return static_cast<int>(days - floor_div(days, 7) * 7);
}

std::string format_date_iso(const Date& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::optional<Date> parse_date_iso(const std::string& text) {
    // The length is tested first, which keeps the fixed positions read here and below inside the
    // text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    // Digits alone are not enough: 2023-02-29 has the right form and is refused here.
    if (!year || !month || !day || !is_valid_date(*year, *month, *day)) return std::nullopt;
    return Date{*year, *month, *day};
}

LocalDateTime LocalDateTime::from_parts(const Date& date, int hour, int minute, double second) {
    // The parts are not range-checked but simply added up, so hour 24 lands on the next day.
    // Seconds are rounded to whole microseconds, and 59.9999996 therefore becomes the next full
    // minute.
    const std::int64_t whole = days_from_civil(date) * micros_per_day +
                               (static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60) * micros_per_second;
    return LocalDateTime(whole + static_cast<std::int64_t>(std::llround(second * micros_per_second)));
}

Date LocalDateTime::date() const { return civil_from_days(floor_div(micros_, micros_per_day)); }

int LocalDateTime::hour() const {
    // Subtracting the floored day leaves the time since midnight, never negative: one microsecond
    // before 1970 gives hour 23.
    return static_cast<int>((micros_ - floor_div(micros_, micros_per_day) * micros_per_day) / (3600 * micros_per_second));
}

int LocalDateTime::minute() const {
    return static_cast<int>((micros_ - floor_div(micros_, micros_per_day) * micros_per_day) / (60 * micros_per_second) % 60);
}

int LocalDateTime::second() const {
    return static_cast<int>((micros_ - floor_div(micros_, micros_per_day) * micros_per_day) / micros_per_second % 60);
}

LocalDateTime LocalDateTime::plus_seconds(double seconds) const {
    // Negative seconds move back in time; fractions are rounded to the nearest microsecond.
    return LocalDateTime(micros_ + static_cast<std::int64_t>(std::llround(seconds * micros_per_second)));
}

double seconds_between(const LocalDateTime& later, const LocalDateTime& earlier) {
    // Negative when `later` is in fact the earlier of the two.
    return static_cast<double>(later.micros() - earlier.micros()) / micros_per_second;
}

std::string format_local_date_time(const LocalDateTime& time) {
    const Date date = time.date();
    char text[48];
    // Fractions of a second are cut off, not rounded.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day, time.hour(),
                  time.minute(), time.second());
    return text;
}

}  // namespace kairon
