/*
 * Checks the conversion of UTC moments to local time by zone rules, and the clocks built upon it.
 * The utc and local helpers write both sides of a case as calendar dates, and the zone constants
 * hold fixed rules, so the results do not depend on the PC's own zone. The cases cluster around
 * the second at which daylight saving time starts or ends. The clock tests put ZonedClock and
 * NamedZoneClock over a UtcClock whose time is set by hand.
 */
#include "time_zone.h"

#include <gtest/gtest.h>

namespace kairon {
namespace {

double utc(int year, int month, int day, int hour, int minute, int second = 0) {
    // Whole days times 86,400 plus the time of day: 15:30 adds 55,800 seconds to midnight. The
    // result is a double, so a test can add a fraction of a second.
    return static_cast<double>(days_from_civil(Date{year, month, day})) * 86'400.0 + hour * 3600.0 + minute * 60.0 + second;
}

LocalDateTime local(int year, int month, int day, int hour, int minute, int second = 0) {
    return LocalDateTime::from_parts(Date{year, month, day}, hour, minute, second);
}

// A bias is the number of minutes to add to local time to reach UTC, so zones east of Greenwich
// are negative: -540 is nine hours ahead. The empty transitions mean there is no daylight saving
// time.
const TimeZone tokyo{"Tokyo Standard Time", ZoneRules{-540, 0, 0, {}, {}}, {}};
// Second Sunday of March at 2:00 to the first Sunday of November at 2:00; before 2007, the first
// Sunday of April to the last Sunday of October.
const ZoneRules us_pacific{480, 0, -60, ZoneTransition{11, 1, 0, 2, 0, 0}, ZoneTransition{3, 2, 0, 2, 0, 0}};
// The rules can differ by year. In each set the first transition is the return to standard time
// and the second the start of daylight time; week 5 stands for the last such weekday of the month.
const TimeZone pacific{"Pacific Standard Time", us_pacific,
                       {{2006, ZoneRules{480, 0, -60, ZoneTransition{10, 5, 0, 2, 0, 0}, ZoneTransition{4, 1, 0, 2, 0, 0}}},
                        {2007, us_pacific}}};
// The last Sunday of March at 1:00 to the last Sunday of October at 2:00.
const TimeZone london{"GMT Standard Time", ZoneRules{0, 0, -60, ZoneTransition{10, 5, 0, 2, 0, 0}, ZoneTransition{3, 5, 0, 1, 0, 0}}, {}};
// The southern half: daylight saving time from the first Sunday of October to the first of April.
const TimeZone sydney{"AUS Eastern Standard Time",
                      ZoneRules{-600, 0, -60, ZoneTransition{4, 1, 0, 3, 0, 0}, ZoneTransition{10, 1, 0, 2, 0, 0}}, {}};

struct Case {
    const char* what;
    const TimeZone* zone;
    double utc;
    LocalDateTime local;
};

TEST(TimeZoneTest, TheLocalTimeOfAMomentInTheZone) {
    // A transition is given in the wall time in force just before it. For Pacific on 8 March,
    // 10:00 UTC less 480 minutes is 2:00, the moment of change, so the bias drops to 420 and the
    // clock shows 3:00. On 1 November, 9:00 UTC less 420 is 2:00 daylight, which turns into 1:00.
    // In Sydney daylight time begins later in the year than it ends, so it has to cover both
    // January and December.
    const Case cases[] = {
        {"Tokyo, the new year nine hours early", &tokyo, utc(2026, 12, 31, 15, 0), local(2027, 1, 1, 0, 0)},
        {"Tokyo, summer as winter", &tokyo, utc(2026, 7, 1, 0, 0), local(2026, 7, 1, 9, 0)},
        {"Pacific, the last second of standard time", &pacific, utc(2026, 3, 8, 9, 59, 59), local(2026, 3, 8, 1, 59, 59)},
        {"Pacific, 2:00 standard is 3:00 daylight", &pacific, utc(2026, 3, 8, 10, 0), local(2026, 3, 8, 3, 0)},
        {"Pacific, summer", &pacific, utc(2026, 7, 1, 0, 0), local(2026, 6, 30, 17, 0)},
        {"Pacific, the last second of daylight time", &pacific, utc(2026, 11, 1, 8, 59, 59), local(2026, 11, 1, 1, 59, 59)},
        {"Pacific, 2:00 daylight is 1:00 standard again", &pacific, utc(2026, 11, 1, 9, 0), local(2026, 11, 1, 1, 0)},
        {"Pacific, the rules of 2006: no daylight time in mid-March", &pacific, utc(2006, 3, 12, 10, 0), local(2006, 3, 12, 2, 0)},
        {"Pacific, the rules of 2006: daylight time from the first Sunday of April", &pacific, utc(2006, 4, 2, 10, 0),
         local(2006, 4, 2, 3, 0)},
        {"Pacific, a year before the first listed takes its rules", &pacific, utc(2001, 4, 1, 10, 0), local(2001, 4, 1, 3, 0)},
        {"London, the last Sunday of March (week 5)", &london, utc(2026, 3, 29, 0, 59, 59), local(2026, 3, 29, 0, 59, 59)},
        {"London, 1:00 is 2:00", &london, utc(2026, 3, 29, 1, 0), local(2026, 3, 29, 2, 0)},
        {"London, the last Sunday of October", &london, utc(2026, 10, 25, 0, 59, 59), local(2026, 10, 25, 1, 59, 59)},
        {"London, 2:00 summer time is 1:00", &london, utc(2026, 10, 25, 1, 0), local(2026, 10, 25, 1, 0)},
        {"Sydney, January is summer", &sydney, utc(2026, 1, 15, 0, 0), local(2026, 1, 15, 11, 0)},
        {"Sydney, the last second of summer time", &sydney, utc(2026, 4, 4, 15, 59, 59), local(2026, 4, 5, 2, 59, 59)},
        {"Sydney, 3:00 summer time is 2:00", &sydney, utc(2026, 4, 4, 16, 0), local(2026, 4, 5, 2, 0)},
        {"Sydney, June is winter", &sydney, utc(2026, 6, 15, 0, 0), local(2026, 6, 15, 10, 0)},
        {"Sydney, 2:00 in October is 3:00", &sydney, utc(2026, 10, 3, 16, 0), local(2026, 10, 4, 3, 0)},
        {"Sydney, the new year in summer time", &sydney, utc(2026, 12, 31, 13, 0), local(2027, 1, 1, 0, 0)},
    };
    for (const Case& c : cases) {
        // Compared as formatted text, so that a failure shows two readable times.
        EXPECT_EQ(format_local_date_time(local_time_in(*c.zone, c.utc)), format_local_date_time(c.local)) << c.what;
    }
}

TEST(TimeZoneTest, TheFractionOfASecondStaysAndADayStartsAtItsMidnight) {
    EXPECT_EQ(local_time_in(tokyo, utc(2026, 12, 17, 15, 0) + 0.25).micros(), local(2026, 12, 18, 0, 0).micros() + 250'000);
    // Half a second before midnight in Tokyo is still the 17th: the fraction must not be rounded
    // up into the next day.
    EXPECT_EQ(local_time_in(tokyo, utc(2026, 12, 17, 14, 59, 59) + 0.5).date(), (Date{2026, 12, 17}));
    // The daylight bias is added to the base, 480 - 60 = 420; in January the base of 480 stands
    // alone.
    EXPECT_EQ(bias_at(pacific, utc(2026, 7, 1, 0, 0)), 420);
    EXPECT_EQ(bias_at(pacific, utc(2026, 1, 1, 0, 0)), 480);
}

class UtcClock final : public Clock {
public:
    // Turns the seconds into microseconds and reports them as local time, so this clock acts as a
    // PC whose zone is UTC.
    LocalDateTime now() const override { return LocalDateTime::from_micros(static_cast<std::int64_t>(seconds * 1e6)); }
    double unix_seconds() const override { return seconds; }
    double seconds = 0;
};

TEST(TimeZoneTest, AZonedClockTellsTheZonesTimeOfTheMomentBeneath) {
    UtcClock utc_clock;
    utc_clock.seconds = utc(2026, 7, 1, 15, 30);
    // The clock works on utc_clock itself, not on a copy of its time, so the later change to
    // seconds shows in the next now().
    ZonedClock clock(utc_clock, tokyo);
    EXPECT_EQ(clock.now(), local(2026, 7, 2, 0, 30));
    EXPECT_EQ(clock.unix_seconds(), utc_clock.seconds);
    // A new zone takes effect at the next reading: the same moment is 0:30 on 2 July in Tokyo and
    // 8:30 on 1 July in Pacific time.
    clock.set_zone(pacific);
    EXPECT_EQ(clock.now(), local(2026, 7, 1, 8, 30));
    utc_clock.seconds += 3600;
    EXPECT_EQ(clock.now(), local(2026, 7, 1, 9, 30));
}

// The monitor's "today" follows the zone the settings name, looked up once per name; without a
// name the system knows it is the PC's own.
TEST(TimeZoneTest, ANamedZoneClockFollowsTheNameAndFallsBackOnThePcsTime) {
    UtcClock utc_clock;  // the PC set to UTC
    utc_clock.seconds = utc(2026, 12, 31, 20, 0);
    std::string name;
    int lookups = 0;
    // Both functions capture by reference, so the clock sees each change of name and the test can
    // count the lookups. The lookup knows only Tokyo.
    NamedZoneClock clock(utc_clock, [&] { return name; }, [&](std::string_view key) -> std::optional<TimeZone> {
        ++lookups;
        if (key == tokyo.key) return tokyo;
        return std::nullopt;
    });
    struct Step {
        const char* name;
        LocalDateTime expected;
    };
    // The moment is 20:00 UTC on 31 December, so Tokyo is already at 5:00 on 1 January. The empty
    // and the unknown name must both give the PC's date, even straight after a known one.
    for (const Step& step : {Step{"", local(2026, 12, 31, 20, 0)}, Step{"Tokyo Standard Time", local(2027, 1, 1, 5, 0)},
                             Step{"Tokyo Standard Time", local(2027, 1, 1, 5, 0)}, Step{"Mars Standard Time", local(2026, 12, 31, 20, 0)},
                             Step{"Tokyo Standard Time", local(2027, 1, 1, 5, 0)}}) {
        name = step.name;
        EXPECT_EQ(clock.now(), step.expected) << step.name;
    }
    // The three are Tokyo, Mars and Tokyo again. The repeated step costs none, but returning to
    // Tokyo after another name does, so only the latest name is remembered.
    EXPECT_EQ(lookups, 3) << "once for each new name, none for the empty one";
    // The name in force changes the local time only; the seconds come through from the clock
    // beneath unaltered.
    EXPECT_EQ(clock.unix_seconds(), utc_clock.seconds);
}

}  // namespace
}  // namespace kairon
