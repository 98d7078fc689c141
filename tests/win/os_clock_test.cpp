#include "os/win32/win32_ports.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kairon {
namespace {

LocalDateTime from_system_time(const SYSTEMTIME& time) {
    const auto whole = LocalDateTime::from_parts(Date{time.wYear, time.wMonth, time.wDay}, time.wHour, time.wMinute, time.wSecond);
    return LocalDateTime::from_micros(whole.micros() + std::int64_t{time.wMilliseconds} * 1000);
}

double unix_seconds_of(const FILETIME& time) {
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    return (static_cast<double>(ticks) - 116444736000000000.0) / 1e7;
}

TEST(SystemClock, NowLiesBetweenTwoReadingsOfTheLocalTime) {
    SYSTEMTIME before{}, after{};
    ::GetLocalTime(&before);
    const LocalDateTime now = SystemClock().now();
    ::GetLocalTime(&after);
    EXPECT_LE(from_system_time(before), now) << format_local_date_time(now);
    EXPECT_LE(now, from_system_time(after)) << format_local_date_time(now);
}

TEST(SystemClock, NowKeepsTheMilliseconds) {
    // A clock that dropped the milliseconds would read a whole second every time; a right one
    // does so about once in a thousand readings.
    const SystemClock clock;
    bool saw_fraction = false;
    for (int i = 0; i < 20 && !saw_fraction; ++i) {
        saw_fraction = clock.now().micros() % 1'000'000 != 0;
        ::Sleep(7);
    }
    EXPECT_TRUE(saw_fraction);
}

TEST(SystemClock, UnixSecondsMatchTheSystemTime) {
    FILETIME before{}, after{};
    ::GetSystemTimeAsFileTime(&before);
    const double seconds = SystemClock().unix_seconds();
    ::GetSystemTimeAsFileTime(&after);
    // The coarse system time may trail the precise one by one scheduler tick.
    EXPECT_GE(seconds, unix_seconds_of(before) - 0.001);
    EXPECT_LE(seconds, unix_seconds_of(after) + 0.1);
    EXPECT_GT(seconds, 1.6e9);  // after 2020: the epoch offset is right
}

}  // namespace
}  // namespace kairon
