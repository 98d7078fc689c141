/*
 * Checks when a rule is in force and which start is announced next, on dates whose weekdays and
 * holidays are known. Small builders make the rules as JSON for the monitor's side and as records
 * for the manager's. The shared helpers put a JSON list both to CompiledRules and to the oracle,
 * so that the two are held to each other as well as to the expected result. The last tests cover
 * next_limit_text and tie the days it announces to those on which the compiled rules hold.
 */
#include "core/calendar.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "rule_oracle.h"

namespace kairon {
namespace {

using nlohmann::json;

// "fri hol" → the days object with those flags true and the others false.
json days_of(const std::string& keys) {
    // The spaces added around both texts let the first and last keys match as whole words: "fri
    // hol" becomes " fri hol ", which contains " hol ". An empty text yields eight false flags,
    // which is not the same input as an absent days object.
    json days = json::object();
    for (const char* key : {"sun", "mon", "tue", "wed", "thu", "fri", "sat", "hol"}) {
        days[key] = (" " + keys + " ").find(std::string(" ") + key + " ") != std::string::npos;
    }
    return days;
}

// The times go in unchecked, so that tests can also pass "22" or "25:00".
json rule(const std::string& start, const std::string& end, const std::string& keys) {
    return json{{"id", 1}, {"name", "r"}, {"active", true}, {"start_time", start}, {"end_time", end}, {"days", days_of(keys)}};
}

// "hol" has to be listed too: with the seven weekdays alone, a rule would not apply on a holiday.
const std::string every_day = "sun mon tue wed thu fri sat hol";

// Seconds may be fractional, which lets a test stand just before a minute ends.
LocalDateTime at(int year, int month, int day, int hour, int minute, double second = 0.0) {
    return LocalDateTime::from_parts(Date{year, month, day}, hour, minute, second);
}

HolidaySet holidays_of(std::initializer_list<const char*> dates) {
    HolidaySet set;
    for (const char* date : dates) set.add(std::string(date));
    return set;
}

// The label appears in the failure message beside the formatted time, since several cases share
// one rule list.
struct MomentCase {
    const char* label;
    LocalDateTime now;
    bool in_force;
};

// The monitor's compiled rules decide each moment as expected, and so does the oracle that the
// compiled form is compared with below.
void expect_moments(const json& rules, const HolidaySet& holidays, std::initializer_list<MomentCase> cases) {
    // Compiled once for the whole table, so the moments are also a test that asking does not
    // change the answer.
    const CompiledRules compiled(rules);
    for (const MomentCase& c : cases) {
        EXPECT_EQ(compiled.is_satisfied(holidays, c.now), c.in_force) << c.label << " " << format_local_date_time(c.now);
        EXPECT_EQ(test::is_rule_satisfied(rules, holidays, c.now), c.in_force)
            << "oracle: " << c.label << " " << format_local_date_time(c.now);
    }
}

// Returns the compiled verdict. A disagreement with the oracle is recorded as a failure but does
// not stop the test, so the caller's own expectation is still checked.
bool in_force(const json& rules, const HolidaySet& holidays, const LocalDateTime& now) {
    const bool compiled = CompiledRules(rules).is_satisfied(holidays, now);
    EXPECT_EQ(test::is_rule_satisfied(rules, holidays, now), compiled) << "oracle: " << rules.dump();
    return compiled;
}

TEST(DayTest, AHolidayTakesTheHolidayFlagAndNeverItsWeekdays) {
    const HolidaySet holidays = holidays_of({"2026-01-12"});  // a Monday
    struct Case {
        Date date;
        std::size_t index;
    };
    // Indexes run from Sunday 0 to Saturday 6, with the holiday flag kept apart from them. The two
    // Mondays differ only in that the 12th is in the holiday set, so one takes the holiday index
    // and the other takes 1.
    const Case cases[] = {
        {{2026, 1, 11}, 0},                  // Sunday
        {{2026, 1, 12}, HOLIDAY_DAY_INDEX},  // the holiday Monday
        {{2026, 1, 13}, 2},                  // Tuesday
        {{2026, 1, 17}, 6},                  // Saturday
        {{2026, 1, 19}, 1},                  // an ordinary Monday
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_key_index(c.date, holidays), c.index) << format_date_iso(c.date);
        // Only that one flag of a rule's eight decides.
        std::array<bool, 8> only{};
        // The two arrays are complements. The first shows that the chosen flag is enough by
        // itself, the second that the other seven together cannot replace it.
        only[c.index] = true;
        std::array<bool, 8> all_but;
        all_but.fill(true);
        all_but[c.index] = false;
        EXPECT_TRUE(is_day_selected_for_date(only, c.date, holidays)) << format_date_iso(c.date);
        EXPECT_FALSE(is_day_selected_for_date(all_but, c.date, holidays)) << format_date_iso(c.date);
    }
    // The date that took the holiday index above falls back to its weekday once the set is empty.
    EXPECT_EQ(day_key_index(Date{2026, 1, 12}, HolidaySet{}), 1u) << "without holidays a Monday is a Monday";
}

TEST(DayTest, TheFlagOfTheDayKeyDecides) {
    const HolidaySet holidays = holidays_of({"2026-01-12"});  // a Monday
    const LocalDateTime holiday = at(2026, 1, 12, 9, 30), next_monday = at(2026, 1, 19, 9, 30),
                        sunday = at(2026, 1, 11, 9, 30);
    // Starts from a rule with no day chosen and replaces the whole days value, so that shapes
    // other than an object can be tried.
    auto with_days = [](json days) {
        json r = rule("9:00", "10:00", "");
        r["days"] = std::move(days);
        return r;
    };
    json without_days = rule("9:00", "10:00", "");
    without_days.erase("days");
    struct Case {
        const char* label;
        json rule;
        LocalDateTime now;
        bool selected;
    };
    // The moments lie at 9:30 inside a 9:00 to 10:00 window, so only the day decides. Flags count
    // by truthiness: the text "yes" selects and the number 0 does not. A days value that is absent
    // or not an object selects no day, and the rule is then simply not in force.
    const Case cases[] = {
        {"mon without hol on a holiday Monday", rule("9:00", "10:00", "mon tue wed thu fri"), holiday, false},
        {"hol without mon on a holiday Monday", rule("9:00", "10:00", "hol"), holiday, true},
        {"mon on an ordinary Monday", rule("9:00", "10:00", "mon"), next_monday, true},
        {"hol on an ordinary Monday", rule("9:00", "10:00", "hol"), next_monday, false},
        {"sun on Sunday", rule("9:00", "10:00", "sun"), sunday, true},
        {"days absent", without_days, sunday, false},
        {"days an array", with_days(json::array({"sun"})), sunday, false},
        {"days a text", with_days("sun"), sunday, false},
        {"key absent", with_days({{"mon", true}}), sunday, false},
        {"flag as text", with_days({{"sun", "yes"}}), sunday, true},
        {"flag as zero", with_days({{"sun", 0}}), sunday, false},
    };
    for (const Case& c : cases) EXPECT_EQ(in_force(json::array({c.rule}), holidays, c.now), c.selected) << c.label;
}

TEST(RuleTest, OvernightWindowFollowsTheDayOnWhichItBegins) {
    // 2026-03-13 is a Friday.
    const json rules = json::array({rule("22:00", "05:00", "fri")});
    // An end before the start, here minute 300 against 1320, carries the window past midnight. Its
    // morning part is judged by the day before: Saturday 04:59 counts because Friday is chosen,
    // while Friday 04:00 would need Thursday. Seconds do not round up, so 04:59:59.9 is still
    // inside and 21:59:59 is still outside.
    expect_moments(rules, HolidaySet{},
                   {
                       {"Friday 23:30", at(2026, 3, 13, 23, 30), true},
                       {"Friday 22:00", at(2026, 3, 13, 22, 0), true},
                       {"Saturday 04:59", at(2026, 3, 14, 4, 59, 59.9), true},
                       {"Saturday 00:00", at(2026, 3, 14, 0, 0), true},
                       {"Saturday 05:00", at(2026, 3, 14, 5, 0), false},
                       {"Friday 04:00", at(2026, 3, 13, 4, 0), false},
                       {"Saturday 22:00", at(2026, 3, 14, 22, 0), false},
                       {"Friday 21:59", at(2026, 3, 13, 21, 59, 59.0), false},
                   });
}

TEST(RuleTest, SameDayWindowExcludesItsEndMinute) {
    // The window is half-open: minute 1019 (16:59) belongs to it up to its last second, and minute
    // 1020 (17:00) does not.
    expect_moments(json::array({rule("09:00", "17:00", every_day)}), HolidaySet{},
                   {
                       {"start", at(2026, 3, 11, 9, 0), true},
                       {"last minute", at(2026, 3, 11, 16, 59), true},
                       {"last second", at(2026, 3, 11, 16, 59, 59.0), true},
                       {"end", at(2026, 3, 11, 17, 0), false},
                       {"before", at(2026, 3, 11, 8, 59, 59.0), false},
                   });
    // Equal times make an empty window, not one of twenty-four hours. Treating them as overnight
    // would put every one of these moments in force.
    expect_moments(json::array({rule("12:00", "12:00", every_day)}), HolidaySet{},
                   {
                       {"equal start and end at start", at(2026, 3, 11, 12, 0), false},
                       {"equal start and end before", at(2026, 3, 11, 11, 59), false},
                       {"equal start and end at midnight", at(2026, 3, 11, 0, 0), false},
                   });
    // Because the end is excluded, 00:00 to 23:59 leaves out the day's last minute, 1439.
    expect_moments(json::array({rule("00:00", "23:59", every_day)}), HolidaySet{},
                   {
                       {"whole day at midnight", at(2026, 3, 11, 0, 0), true},
                       {"whole day at 23:58", at(2026, 3, 11, 23, 58, 59.0), true},
                       {"whole day at 23:59", at(2026, 3, 11, 23, 59), false},
                   });
}

TEST(RuleTest, HolidayOnlyOvernightRule) {
    // 2026-03-20 (Friday) is a holiday; 2026-03-19 is not.
    const HolidaySet holidays = holidays_of({"2026-03-20"});
    // The holiday flag follows the starting day too. 02:00 on the 21st belongs to the night that
    // began on the holiday, whereas 02:00 on the 20th belongs to the 19th, an ordinary Thursday.
    expect_moments(json::array({rule("22:00", "05:00", "hol")}), holidays,
                   {
                       {"02:00 on the day after the holiday", at(2026, 3, 21, 2, 0), true},
                       {"23:00 on the holiday", at(2026, 3, 20, 23, 0), true},
                       {"02:00 on the holiday itself", at(2026, 3, 20, 2, 0), false},
                       {"23:00 on the day after", at(2026, 3, 21, 23, 0), false},
                   });
}

TEST(RuleTest, HolidayMondayUsesTheHolidayFlag) {
    const HolidaySet holidays = holidays_of({"2026-01-12"});
    const LocalDateTime monday_noon = at(2026, 1, 12, 12, 0);
    // The first and third checks use the same rule and moment; only the holiday set differs, and
    // it alone turns the answer round.
    EXPECT_FALSE(in_force(json::array({rule("09:00", "17:00", "mon")}), holidays, monday_noon));
    EXPECT_TRUE(in_force(json::array({rule("09:00", "17:00", "hol")}), holidays, monday_noon));
    EXPECT_TRUE(in_force(json::array({rule("09:00", "17:00", "mon")}), HolidaySet{}, monday_noon));
}

TEST(RuleTest, StartBeyondMidnightMakesAnEarlyMorningWindow) {
    // 25:00 to 05:00 reads as an overnight window that never starts before midnight.
    const json rules = json::array({rule("25:00", "05:00", "tue")});
    // 25:00 is minute 1500, beyond the day's last minute 1439, so the evening part can never
    // match. As 1500 is greater than 300 the window still counts as overnight, which leaves
    // minutes 0 to 299 of the day after Tuesday. Thursday 01:00 fails because it would need
    // Wednesday's flag.
    expect_moments(rules, HolidaySet{},
                   {
                       {"Wednesday 00:00", at(2026, 3, 11, 0, 0), true},
                       {"Wednesday 04:59", at(2026, 3, 11, 4, 59), true},
                       {"Wednesday 05:00", at(2026, 3, 11, 5, 0), false},
                       {"Tuesday 23:59", at(2026, 3, 10, 23, 59), false},
                       {"Thursday 01:00", at(2026, 3, 12, 1, 0), false},
                   });
}

TEST(RuleTest, RulesThatCannotBeReadAreSkippedAndTheOthersStillWork) {
    // A time must be a text with exactly two parts. These four rules break that in different ways:
    // too few parts, too many, a number, and no value.
    json no_colon = rule("22", "23:00", every_day);
    json three_parts = rule("22:00:00", "23:00", every_day);
    json numeric_time = rule("22:00", "23:00", every_day);
    numeric_time["end_time"] = 2300;
    json no_end = rule("22:00", "23:00", every_day);
    no_end.erase("end_time");
    // 22:30 lies within the hours that the broken rules seem to describe, so a false answer comes
    // from skipping them and not from the time of day.
    const LocalDateTime night = at(2026, 3, 11, 22, 30);
    // Entries that are not objects stand in the list too, and must be passed over without ending
    // the reading.
    const json broken = json::array({no_colon, three_parts, numeric_time, no_end, "rule", nullptr, 5, json::array()});
    EXPECT_FALSE(in_force(broken, HolidaySet{}, night));

    json with_good = broken;
    // Added last, so it is reached only if each of the eight unusable entries before it is
    // skipped.
    with_good.push_back(rule("22:15", "22:45", "wed"));
    EXPECT_TRUE(in_force(with_good, HolidaySet{}, night));
}

TEST(RuleTest, ActiveMustBePresentAndTruthy) {
    const LocalDateTime noon = at(2026, 3, 11, 12, 0);
    struct Case {
        const char* label;
        // An empty optional means that the key is missing, which is a different input from a JSON
        // null.
        std::optional<json> active;
        bool in_force;
    };
    // Truthiness goes by emptiness, not by meaning: the text "no" is not empty and therefore
    // switches the rule on.
    const Case cases[] = {
        {"absent", std::nullopt, false}, {"false", false, false},  {"null", nullptr, false}, {"zero", 0, false},
        {"empty text", "", false},       {"true", true, true},      {"one", 1, true},         {"text", "no", true},
    };
    for (const Case& c : cases) {
        json r = rule("09:00", "17:00", every_day);
        // The builder sets the flag to true, so it has to be removed before the absent case can be
        // tested.
        r.erase("active");
        if (c.active) r["active"] = *c.active;
        EXPECT_EQ(in_force(json::array({r}), HolidaySet{}, noon), c.in_force) << c.label;
    }
}

TEST(RuleTest, ListsThatAreNotArraysHoldNoRules) {
    const LocalDateTime noon = at(2026, 3, 11, 12, 0);
    // The object holds a rule that would be in force at noon, but only an array is read as a list.
    // A null value likewise holds no rules.
    EXPECT_FALSE(in_force(json::object({{"0", rule("09:00", "17:00", every_day)}}), HolidaySet{}, noon));
    EXPECT_FALSE(in_force(json(), HolidaySet{}, noon));
    EXPECT_FALSE(in_force(json::array(), HolidaySet{}, noon));
}

// The manager's form of a rule, with the hour and minute kept as separate texts. The end is not
// set, since the tests built on this look for starts.
RuleRecord view(const std::string& hour, const std::string& minute, const std::string& keys, bool enabled = true) {
    RuleRecord rule;
    rule.active = enabled;
    rule.start_hour = hour;
    rule.start_minute = minute;
    const json days = days_of(keys);
    // The position in this list is the flag's index and must match day_key_index: Sunday first,
    // the holiday flag last.
    const char* order[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", "hol"};
    for (std::size_t i = 0; i < 8; ++i) rule.days[i] = days[order[i]].get<bool>();
    return rule;
}

// The monitor tests a list compiled once per read; it must decide as the rule test on the list
// itself would, for well-formed rules and for whatever a hand-edited file holds.
TEST(CompiledRules, DecideExactlyAsTheRuleListForAnyRulesAndTimes) {
    // A fixed seed lets a failing list be met again on the next run of the same build.
    std::mt19937 random(20261215);
    // Readable times stand beside ones past the clock, such as "25:00" and "9:60", and beside
    // values that are no time at all. Both sides must skip or accept the same ones.
    const std::vector<json> times = {"22:00", "05:00", "7:5", "00:00", "23:59", "25:00", "12:00", "22",
                                     "22:00:00", "", 2200, nullptr, "0:0", "99999:1", "a:b", "9:60"};
    // Truthy and falsy values of several JSON types, because hand-edited flags need not be
    // booleans.
    const std::vector<json> flags = {true, false, 1, 0, "", "x", nullptr, json::array(), json::object(), 0.5};
    const std::vector<std::string> keys = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", "hol"};
    // Two holidays with an ordinary day after each, so that the nights leading into and out of a
    // holiday are met as well.
    HolidaySet holidays;
    holidays.add(Date{2026, 12, 14});
    holidays.add(Date{2026, 12, 16});
    auto pick = [&](const std::vector<json>& from) { return from[random() % from.size()]; };
    for (int list = 0; list < 400; ++list) {
        json rules = json::array();
        // From none to three rules, so the empty list is covered.
        const int count = static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            json rule = json::object();
            // Each key is left out about once in eight times, which tests absence as well as odd
            // values.
            if (random() % 8) rule["active"] = pick(flags);
            if (random() % 8) rule["start_time"] = pick(times);
            if (random() % 8) rule["end_time"] = pick(times);
            if (random() % 8) {
                // About one days value in ten is an array, which has no flags to look up.
                json days = random() % 10 ? json::object() : json::array({true});
                for (const std::string& key : keys)
                    if (days.is_object() && random() % 4) days[key] = pick(flags);
                rule["days"] = days;
            }
            // Now and then the whole rule gives way to a number, so a list can mix rules with
            // entries that are none.
            rules.push_back(random() % 20 ? rule : json(5));
        }
        // Compiled outside the loop of moments: one compiled form must serve twenty different
        // times, as it does between two reads of the settings.
        const CompiledRules compiled(rules);
        for (int moment = 0; moment < 20; ++moment) {
            // The dates run from the 14th to the 17th, which takes in both holidays and the day
            // after each.
            const LocalDateTime now = LocalDateTime::from_parts(Date{2026, 12, 14 + static_cast<int>(random() % 4)},
                                                                static_cast<int>(random() % 24),
                                                                static_cast<int>(random() % 60));
            // Stops at the first difference, as one faulty case could otherwise repeat through
            // thousands of comparisons.
            ASSERT_EQ(compiled.is_satisfied(holidays, now), test::is_rule_satisfied(rules, holidays, now))
                << rules.dump() << " at " << format_local_date_time(now);
        }
    }
}

// The monitor records which rule's window opened the countdown: the first in force, in the
// list's order, overnight windows included.
TEST(CompiledRules, TellTheFirstRuleInForce) {
    const auto window_rule = [](const char* start, const char* end, bool active = true) {
        return json{{"active", active}, {"start_time", start}, {"end_time", end}, {"days", days_of("tue wed")}};
    };
    // The order matters: the first rule is switched off, and the second and third overlap from
    // 22:00 to 23:00, so that list position has to settle which one is named.
    const json rules = json::array({window_rule("20:00", "21:00", false), window_rule("21:30", "23:00"),
                                    window_rule("22:00", "06:30"), window_rule("07:00", "08:00")});
    const CompiledRules compiled(rules);
    using RuleWindow = CompiledRules::RuleWindow;
    struct Case {
        LocalDateTime now;  // 2026-12-15 is a Tuesday
        std::optional<RuleWindow> in_force;
    };
    // Windows are given in minutes of the day. At 22:30 two rules hold and the earlier in the
    // list, 1290 to 1380, is named. At 23:00 that one has just ended, so the overnight rule, 1320
    // to 390, takes over and lasts until 06:29 on Wednesday.
    const Case cases[] = {
        {at(2026, 12, 15, 20, 30), std::nullopt},
        {at(2026, 12, 15, 22, 30), RuleWindow{21 * 60 + 30, 23 * 60}},
        {at(2026, 12, 15, 23, 0), RuleWindow{22 * 60, 6 * 60 + 30}},
        {at(2026, 12, 16, 6, 29), RuleWindow{22 * 60, 6 * 60 + 30}},
        {at(2026, 12, 16, 7, 30), RuleWindow{7 * 60, 8 * 60}},
        {at(2026, 12, 15, 6, 0), std::nullopt},  // began on Monday, not chosen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compiled.rule_in_force(HolidaySet{}, c.now), c.in_force) << format_local_date_time(c.now);
        // A window is named exactly when the plain test says that some rule is in force.
        EXPECT_EQ(compiled.is_satisfied(HolidaySet{}, c.now), c.in_force.has_value());
    }
}

TEST(NextLimit, TextsForTheCommonSituations) {
    // 2026-03-11 is a Wednesday.
    struct Case {
        const char* label;
        std::vector<RuleRecord> rules;
        HolidaySet holidays;
        LocalDateTime now;
        std::string text;
    };
    // A start later today is given as the time alone, a start on another date with month and day
    // before it, and none at all as "--:--". The start must lie strictly after now, so at 22:00
    // sharp the next one is tomorrow's, and a window already running is not announced. Among
    // several rules the earliest date wins over the earliest hour: Thursday 23:00 comes before
    // Friday 22:00. Parts are brought to two digits, "007" and "0030" giving 07:30.
    const Case cases[] = {
        {"later today", {view("22", "00", every_day)}, {}, at(2026, 3, 11, 21, 0), "22:00"},
        {"just past today's start", {view("22", "00", every_day)}, {}, at(2026, 3, 11, 22, 0, 30.0), "3/12 22:00"},
        {"exactly at the start", {view("22", "00", every_day)}, {}, at(2026, 3, 11, 22, 0), "3/12 22:00"},
        {"inside an overnight window", {view("22", "00", every_day)}, {}, at(2026, 3, 11, 23, 0), "3/12 22:00"},
        {"no rules", {}, {}, at(2026, 3, 11, 21, 0), "--:--"},
        {"disabled rule", {view("22", "00", every_day, false)}, {}, at(2026, 3, 11, 21, 0), "--:--"},
        {"empty start hour", {view("", "00", every_day), view("", "", every_day)}, {}, at(2026, 3, 11, 21, 0), "--:--"},
        {"only hol without holidays", {view("22", "00", "hol")}, {}, at(2026, 3, 11, 21, 0), "--:--"},
        {"only hol with a holiday", {view("9", "5", "hol")}, holidays_of({"2026-05-05"}), at(2026, 3, 11, 21, 0), "5/5 09:05"},
        {"earliest of several", {view("8", "0", "sat"), view("23", "0", "thu"), view("22", "0", "fri")}, {},
         at(2026, 3, 11, 21, 0), "3/12 23:00"},
        {"leading zeros", {view("007", "0030", "wed")}, {}, at(2026, 3, 11, 6, 0), "07:30"},
        {"holiday Monday skipped", {view("9", "0", "mon")}, holidays_of({"2026-03-16"}), at(2026, 3, 11, 21, 0),
         "3/23 09:00"},
        {"year end", {view("22", "0", every_day)}, {}, at(2026, 12, 31, 23, 0), "1/1 22:00"},
        {"next week", {view("6", "15", "wed")}, {}, at(2026, 3, 11, 7, 0), "3/18 06:15"},
    };
    for (const Case& c : cases) EXPECT_EQ(next_limit_text(c.rules, c.holidays, c.now), c.text) << c.label;
}

TEST(NextLimit, StartTextsOutsideTheClockSkipTheRule) {
    const LocalDateTime now = at(2026, 3, 11, 21, 0);
    // The manager's announcement is stricter than the monitor's reading: hours end at 23 and
    // minutes at 59, and spaces, signs, letters, full-width digits and numbers too large to hold
    // are refused.
    for (const auto& [hour, minute] : std::vector<std::pair<std::string, std::string>>{
             {"24", "00"}, {"23", "60"}, {" 7", "00"}, {"7", "0 "}, {"-1", "00"}, {"+7", "00"}, {"7a", "00"},
             {"７", "00"}, {"99999999999999999999", "00"}}) {
        // The second rule is valid and must still be announced, so an unusable start costs only
        // its own rule.
        const std::vector<RuleRecord> rules = {view(hour, minute, every_day), view("23", "30", every_day)};
        EXPECT_EQ(next_limit_text(rules, HolidaySet{}, now), "23:30") << "'" << hour << "':'" << minute << "'";
    }
}

TEST(NextLimit, LooksAtMostThreeHundredSeventyDatesAhead) {
    const LocalDateTime now = at(2026, 3, 11, 23, 0);
    // A rule for holidays alone, with a single holiday in the set, leaves exactly one date to
    // find, which shows where the search ends.
    const std::vector<RuleRecord> rules = {view("10", "00", "hol")};
    const Date today{2026, 3, 11};
    HolidaySet last_date;
    // Today counts as the first of the 370 dates, so the last has offset 369. The next offset,
    // tried below, is already out of reach.
    last_date.add(add_days(today, 369));
    EXPECT_EQ(next_limit_text(rules, last_date, now), "3/15 10:00");  // 2027-03-15
    HolidaySet beyond;
    beyond.add(add_days(today, 370));
    EXPECT_EQ(next_limit_text(rules, beyond, now), "--:--");
}

// The manager announces a start on exactly the days on which the monitor enforces the rule.
TEST(NextLimit, AnnouncesTheDaysOnWhichTheMonitorEnforces) {
    const HolidaySet holidays = holidays_of({"2026-01-12"});
    // Covers a weekday alone, the holiday flag alone, neighbouring days and all flags together.
    for (const std::string& keys : {std::string("mon"), std::string("hol"), std::string("sun mon"), every_day}) {
        const CompiledRules monitor(json::array({rule("1:0", "2:0", keys)}));
        // Fourteen days from Thursday, 8 January, take in the holiday Monday on the 12th and the
        // ordinary one on the 19th.
        for (int offset = 0; offset < 14; ++offset) {
            const Date date = add_days(Date{2026, 1, 8}, offset);
            // Asked at midnight, the text is the bare "01:00" only if the rule starts on that same
            // date; a later start would carry its month and day. The monitor is then asked at
            // 01:30, inside the window, which does not cross midnight and so depends on the same
            // day's flag.
            const bool announced = next_limit_text({view("1", "0", keys)}, holidays, at(date.year, date.month, date.day, 0, 0)) == "01:00";
            EXPECT_EQ(announced, monitor.is_satisfied(holidays, at(date.year, date.month, date.day, 1, 30)))
                << keys << " " << format_date_iso(date);
        }
    }
}

}  // namespace
}  // namespace kairon
