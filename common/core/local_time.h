// Local wall-clock dates and times, without any time zone: the rules are written in local time,
// and two local times are compared as naive values, so a jump of the clock is seen as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kairon {

struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

bool is_valid_date(int year, int month, int day);
std::int64_t days_from_civil(const Date& date);
Date civil_from_days(std::int64_t days);
Date add_days(const Date& date, std::int64_t days);
// 0 = Sunday … 6 = Saturday.
int weekday(const Date& date);
// "YYYY-MM-DD" with two-digit month and day.
std::string format_date_iso(const Date& date);
// Reads exactly "YYYY-MM-DD" as format_date_iso writes it.
std::optional<Date> parse_date_iso(const std::string& text);

class LocalDateTime {
public:
    constexpr LocalDateTime() = default;
    static constexpr LocalDateTime from_micros(std::int64_t micros) { return LocalDateTime(micros); }
    static LocalDateTime from_parts(const Date& date, int hour, int minute, double second = 0.0);

    constexpr std::int64_t micros() const { return micros_; }
    Date date() const;
    int hour() const;
    int minute() const;
    int second() const;
    int minutes_of_day() const { return hour() * 60 + minute(); }

    LocalDateTime plus_seconds(double seconds) const;
    LocalDateTime plus_minutes(std::int64_t minutes) const { return plus_seconds(static_cast<double>(minutes) * 60.0); }

    friend constexpr bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
    friend constexpr auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;

private:
    constexpr explicit LocalDateTime(std::int64_t micros) : micros_(micros) {}
    std::int64_t micros_ = 0;  // since 1970-01-01 00:00:00 of the local calendar
};

// later − earlier in seconds, with the fraction.
double seconds_between(const LocalDateTime& later, const LocalDateTime& earlier);

// "YYYY-MM-DD HH:MM:SS" for diagnostics and test messages.
std::string format_local_date_time(const LocalDateTime& time);

}  // namespace kairon
