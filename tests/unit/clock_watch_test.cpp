#include "clock_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace kairon {
namespace {

constexpr double NOON = 1'797'595'200.0;  // 2026-12-18 12:00 UTC

class ClockWatchTest : public ::testing::Test {
protected:
    ClockWatch watch(const std::string& kept) {
        return ClockWatch(kept, [this](const HistoryEvent& event) { recorded.push_back(event); });
    }
    static std::string kept(const std::string& zone, double latest) {
        return "{\"zone\":\"" + zone + "\",\"latest\":" + std::to_string(latest) + "}";
    }
    std::vector<HistoryEvent> recorded;
};

TEST_F(ClockWatchTest, AtItsStartTheGuardTellsANewZoneAndAClockSetBackWhileItWasAway) {
    struct Case {
        const char* what;
        std::string kept;
        ClockReading now;
        std::vector<HistoryEvent> told;
    };
    const std::string tokyo = kept("Tokyo Standard Time", NOON);
    const Case cases[] = {
        {"the first start", "", {NOON, 100, "Tokyo Standard Time"}, {}},
        {"the same zone, later", tokyo, {NOON + 3600, 100, "Tokyo Standard Time"}, {}},
        {"another zone", tokyo, {NOON + 60, 100, "Eastern Standard Time"},
         {history::TimeZoneChanged{"Tokyo Standard Time", "Eastern Standard Time"}}},
        {"set back an hour", tokyo, {NOON - 3600, 100, "Tokyo Standard Time"}, {history::ClockChanged{-3600}}},
        {"a minute behind is the clock's own correction", tokyo, {NOON - 59, 100, "Tokyo Standard Time"}, {}},
        {"a day ahead cannot be told from a day away", tokyo, {NOON + 86'400, 100, "Tokyo Standard Time"}, {}},
        {"both", tokyo, {NOON - 7200, 100, "UTC"},
         {history::TimeZoneChanged{"Tokyo Standard Time", "UTC"}, history::ClockChanged{-7200}}},
        {"a zone that cannot be read changes nothing", tokyo, {NOON, 100, ""}, {}},
        {"a state that cannot be read is none", "{\"zone\":3,\"latest\":\"x\"}", {NOON - 7200, 100, "UTC"}, {}},
        {"junk", "\xff{[", {NOON - 7200, 100, "UTC"}, {}},
        {"a zone's name too long to be one is none", kept(std::string(200, 'z'), NOON), {NOON, 100, "UTC"}, {}},
    };
    for (const Case& c : cases) {
        recorded.clear();
        ClockWatch clock_watch = watch(c.kept);
        clock_watch.look(c.now);
        EXPECT_EQ(recorded, c.told) << c.what;
    }
}

TEST_F(ClockWatchTest, WhileItRunsTheClockIsWatchedAgainstTheTickCount) {
    ClockWatch clock_watch = watch(kept("Tokyo Standard Time", NOON));
    double wall = NOON, ticks = 1000;
    const auto minute = [&](double set_by = 0, const char* zone = "Tokyo Standard Time") {
        wall += 60 + set_by;
        ticks += 60;
        ASSERT_TRUE(clock_watch.due(ticks));
        clock_watch.look({wall, ticks, zone});
    };
    clock_watch.look({wall, ticks, "Tokyo Standard Time"});
    EXPECT_FALSE(clock_watch.due(ticks + 59));
    EXPECT_DOUBLE_EQ(clock_watch.seconds_until_due(ticks + 45), 15);
    for (int i = 0; i < 10; ++i) minute(i % 2 ? 20 : -20);  // corrections: no setting
    EXPECT_TRUE(recorded.empty());

    minute(-7200);
    EXPECT_EQ(recorded, (std::vector<HistoryEvent>{history::ClockChanged{-7200}}));
    for (int i = 0; i < 5; ++i) minute();
    EXPECT_EQ(recorded.size(), 1u) << "told once, then the clock as it is set is followed";

    minute(90);
    EXPECT_EQ(recorded.back(), HistoryEvent(history::ClockChanged{90}));

    // Eight hours of sleep move both clocks alike.
    wall += 8 * 3600;
    ticks += 8 * 3600;
    minute();
    EXPECT_EQ(recorded.size(), 2u);

    minute(0, "Hawaiian Standard Time");
    EXPECT_EQ(recorded.back(), HistoryEvent(history::TimeZoneChanged{"Tokyo Standard Time", "Hawaiian Standard Time"}));

    // The next start knows the zone and the latest time, the one after the setting back.
    recorded.clear();
    ClockWatch restarted = watch(clock_watch.state_text());
    restarted.look({wall + 10, 5, "Hawaiian Standard Time"});
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(restarted.zone(), "Hawaiian Standard Time");
}

TEST(RulesZoneTest, TheSavedZoneWhenKnownElseTheLastSeenElseTheOneInForce) {
    const ZoneLookup lookup = [](std::string_view key) -> std::optional<TimeZone> {
        if (key == "Tokyo Standard Time" || key == "UTC" || key == "Hawaiian Standard Time") return TimeZone{std::string(key), {}, {}};
        return std::nullopt;
    };
    struct Case {
        const char* saved;
        const char* last_seen;
        const char* in_force;
        std::optional<std::string> zone;
        const char* why;
    };
    const Case cases[] = {
        {"Tokyo Standard Time", "UTC", "Hawaiian Standard Time", "Tokyo Standard Time", ""},
        {"", "UTC", "Hawaiian Standard Time", "UTC", "the settings name no time zone"},
        {"Mars Standard Time", "UTC", "Hawaiian Standard Time", "UTC",
         "the settings name a time zone that the system does not know ('Mars Standard Time')"},
        {"Mars Standard Time", "", "Hawaiian Standard Time", "Hawaiian Standard Time",
         "the settings name a time zone that the system does not know ('Mars Standard Time')"},
        {"", "Venus", "Hawaiian Standard Time", "Hawaiian Standard Time", "the settings name no time zone"},
        {"", "", "", std::nullopt, "the settings name no time zone"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<TimeZone> zone = rules_zone(c.saved, c.last_seen, c.in_force, lookup, why);
        EXPECT_EQ(zone ? std::optional<std::string>(zone->key) : std::nullopt, c.zone) << c.saved << "|" << c.last_seen;
        EXPECT_EQ(why, c.why) << c.saved << "|" << c.last_seen;
    }
}

}  // namespace
}  // namespace kairon
