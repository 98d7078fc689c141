#include "core/monitor_gap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history_support.h"
#include "scratch_dir.h"

namespace kairon {
namespace {

using test::at;
using test::entry;
using test::read_bytes;
using test::ScratchDir;

TEST(MonitorAlive, WritesTheTimeAtTheStartThenAtMostOnceAMinute) {
    ScratchDir scratch;
    testing::FakeClock clock{LocalDateTime{}};
    test::set_clock(clock, at(2026, 12, 16, 21, 30, 5));
    MonitorAlive alive(scratch.path(), clock);
    const auto file = scratch.path() / "monitor.alive";

    EXPECT_TRUE(alive.due());
    EXPECT_TRUE(alive.refresh());
    EXPECT_EQ(read_bytes(file), "2026-12-16T21:30:05+09:00");
    clock.jump_seconds(59.5);
    EXPECT_FALSE(alive.due());
    EXPECT_FALSE(alive.refresh());
    EXPECT_EQ(read_bytes(file), "2026-12-16T21:30:05+09:00");
    clock.jump_seconds(0.5);
    EXPECT_TRUE(alive.refresh());
    EXPECT_EQ(read_bytes(file), "2026-12-16T21:31:05+09:00");
    // A clock set back an hour does not hold the rewrites off for an hour.
    clock.jump_seconds(-3600);
    EXPECT_TRUE(alive.refresh());
    EXPECT_EQ(read_bytes(file), "2026-12-16T20:31:05+09:00");
    EXPECT_EQ(read_monitor_alive(scratch.path()), at(2026, 12, 16, 20, 31, 5));
}

TEST(MonitorAlive, AFailedRewriteIsIgnoredAndTriedAgainAMinuteLater) {
    ScratchDir scratch;
    testing::FakeClock clock{LocalDateTime{}};
    test::set_clock(clock, at(2026, 12, 16, 21, 30, 5));
    test::FaultyHistoryStorage storage;
    storage.write_error = "The process cannot access the file";
    MonitorAlive alive(scratch.path(), clock, storage);
    EXPECT_FALSE(alive.refresh());
    clock.jump_seconds(30);
    EXPECT_FALSE(alive.refresh());
    EXPECT_EQ(storage.calls["write_in_place"], 1);
    storage.write_error.reset();
    clock.jump_seconds(30);
    EXPECT_TRUE(alive.refresh());
    EXPECT_EQ(read_monitor_alive(scratch.path()), at(2026, 12, 16, 21, 31, 5));

    std::filesystem::remove(alive.path());
    std::filesystem::create_directory(alive.path());
    clock.jump_seconds(60);
    EXPECT_FALSE(alive.refresh()) << "a directory at the path";
}

TEST(MonitorAlive, OnlyAFileHoldingExactlyATimeIsRead) {
    struct Case {
        const char* content;
        std::optional<HistoryTime> time;
    };
    const Case cases[] = {
        {"2026-12-16T21:30:05+09:00", at(2026, 12, 16, 21, 30, 5)},
        {" 2026-12-16T21:30:05-05:00\r\n", at(2026, 12, 16, 21, 30, 5, -300)},
        {"", std::nullopt},
        {"2026-12-16T21:30:05+09:00x", std::nullopt},
        {"2026-12-16T21:30:05", std::nullopt},
        {"\xFF\xFE 2026", std::nullopt},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        scratch.write("monitor.alive", c.content);
        EXPECT_EQ(read_monitor_alive(scratch.path()), c.time) << c.content;
    }
    ScratchDir scratch;
    EXPECT_FALSE(read_monitor_alive(scratch.path())) << "missing";
    scratch.write("monitor.alive", "2026-12-16T21:30:05+09:00" + std::string(300, ' '));
    EXPECT_FALSE(read_monitor_alive(scratch.path())) << "too large";
    std::filesystem::remove(scratch.path() / "monitor.alive");
    std::filesystem::create_directory(scratch.path() / "monitor.alive");
    EXPECT_FALSE(read_monitor_alive(scratch.path())) << "a directory";
}

// The monitor starts at 2026-12-16 21:30 +09:00; its last sign of life was at 18:00.
const HistoryTime start_time = at(2026, 12, 16, 21, 30);
const HistoryTime alive_time = at(2026, 12, 16, 18, 0);
constexpr double hour = 3600.0;

TEST(MonitorGapDecision, AGapIsRecordedOnlyWhenTheSameBootOutlivedTheMonitor) {
    using namespace history;
    const std::vector<HistoryEntry> after_start = {entry(at(2026, 12, 16, 17, 0), CountdownStarted{17 * 60, 18 * 60, 15}),
                                                   entry(at(2026, 12, 16, 9, 0), MonitorStarted{})};
    const std::vector<HistoryEntry> after_stop = {entry(at(2026, 12, 16, 17, 0), MonitorStopped{StopReason::exit}),
                                                  entry(at(2026, 12, 16, 9, 0), MonitorStarted{})};
    // An unlock ends the monitor; the manager then saves, and starts the monitor again.
    const std::vector<HistoryEntry> unlock_then_save = {entry(at(2026, 12, 16, 17, 5), SettingsSaved{1, {}}),
                                                        entry(at(2026, 12, 16, 17, 1), PasswordChanged{}),
                                                        entry(at(2026, 12, 16, 17, 0), MonitorStopped{StopReason::unlock}),
                                                        entry(at(2026, 12, 16, 17, 0), Unlocked{})};
    const std::vector<HistoryEntry> cleared_before_alive = {entry(at(2026, 12, 16, 17, 0), HistoryCleared{})};
    const std::vector<HistoryEntry> cleared_after_alive = {entry(at(2026, 12, 16, 19, 0), HistoryCleared{}),
                                                           entry(at(2026, 12, 16, 17, 0), MonitorStopped{StopReason::unlock})};
    const MonitorGap gap{alive_time, start_time};
    struct Case {
        const char* name;
        std::vector<HistoryEntry> history;
        std::optional<HistoryTime> alive;
        double uptime;
        std::optional<MonitorGap> expected;
    };
    const std::vector<Case> cases = {
        {"booted before the last sign of life", after_start, alive_time, 12 * hour, gap},
        {"booted after it (shut down or restarted)", after_start, alive_time, 3 * hour, std::nullopt},
        {"booted at the very second", after_start, alive_time, 3.5 * hour, std::nullopt},
        {"no alive file", after_start, std::nullopt, 12 * hour, std::nullopt},
        {"it ended as it should", after_stop, alive_time, 12 * hour, std::nullopt},
        {"manager lines after an unlock", unlock_then_save, alive_time, 12 * hour, std::nullopt},
        {"empty or missing history", {}, alive_time, 12 * hour, gap},
        {"alive time after now (clock set back)", after_start, at(2026, 12, 16, 22, 0), 12 * hour, std::nullopt},
        {"alive time in another time zone", after_start, at(2026, 12, 16, 4, 0, 0, -5 * 60), 12 * hour,
         MonitorGap{at(2026, 12, 16, 4, 0, 0, -5 * 60), start_time}},
        {"cleared while it was stopped", cleared_before_alive, at(2026, 12, 16, 16, 0), 12 * hour, std::nullopt},
        {"cleared while it ran, ended by force after", cleared_before_alive, alive_time, 12 * hour, gap},
        {"cleared after an unlock", cleared_after_alive, alive_time, 12 * hour, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_monitor_gap(c.history, c.alive, start_time, c.uptime), c.expected) << c.name;
    }
}

TEST(MonitorGapDecision, FromTheFilesAsTheMonitorFindsThemAtItsStart) {
    const std::string started = format_history_line(at(2026, 12, 16, 9, 0), history::MonitorStarted{});
    const std::string stopped = format_history_line(at(2026, 12, 16, 17, 0), history::MonitorStopped{StopReason::exit});
    struct Case {
        const char* name;
        std::optional<std::string> history;
        std::optional<std::string> alive;
        bool gap;
    };
    const std::vector<Case> cases = {
        {"ended by force", started, "2026-12-16T18:00:00+09:00", true},
        {"a garbage last line after a start", started + "{\"time\":garbage\n", "2026-12-16T18:00:00+09:00", true},
        {"a garbage last line after a stop", started + stopped + "\xFF\xFF\n", "2026-12-16T18:00:00+09:00", false},
        {"no history file", std::nullopt, "2026-12-16T18:00:00+09:00", true},
        {"an empty history", "", "2026-12-16T18:00:00+09:00", true},
        {"no alive file", started, std::nullopt, false},
        {"an unreadable alive file", started, "18:00", false},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        if (c.history) scratch.write("history.jsonl", *c.history);
        if (c.alive) scratch.write("monitor.alive", *c.alive);
        const auto gap = decide_monitor_gap(read_history(scratch.path()).entries, read_monitor_alive(scratch.path()),
                                            start_time, 12 * hour);
        EXPECT_EQ(gap.has_value(), c.gap) << c.name;
        if (gap) {
            EXPECT_EQ(gap->from, at(2026, 12, 16, 18, 0)) << c.name;
        }
    }
}

class FixedUptime : public SystemUptime {
public:
    explicit FixedUptime(double seconds) : seconds_(seconds) {}
    double uptime_seconds() const override { return seconds_; }

private:
    double seconds_;
};

TEST(MonitorStart, RecordsTheGapThenTheStartThenRewritesTheSignOfLife) {
    ScratchDir scratch;
    const std::string earlier = format_history_line(at(2026, 12, 16, 9, 0), history::MonitorStarted{});
    scratch.write("history.jsonl", earlier);
    scratch.write("monitor.alive", "2026-12-16T18:00:00+09:00");
    testing::FakeClock clock{LocalDateTime{}};
    test::set_clock(clock, start_time);
    testing::FakeConsole console;
    HistoryWriter writer(scratch.path(), clock, console);
    MonitorAlive alive(scratch.path(), clock);

    const HistoryReadResult read = record_monitor_start(scratch.path(), writer, alive, clock, FixedUptime(12 * hour));
    EXPECT_EQ(read.entries, (std::vector<HistoryEntry>{entry(at(2026, 12, 16, 9, 0), history::MonitorStarted{})}));
    EXPECT_EQ(read_bytes(scratch.path() / "history.jsonl"),
              earlier + format_history_line(start_time, history::MonitorGap{alive_time, start_time}) +
                  format_history_line(start_time, history::MonitorStarted{}));
    EXPECT_EQ(read_monitor_alive(scratch.path()), start_time);
    EXPECT_FALSE(alive.due());

    // Started again at once, as after a restart of the PC: no gap.
    clock.jump_seconds(10);
    MonitorAlive again(scratch.path(), clock);
    record_monitor_start(scratch.path(), writer, again, clock, FixedUptime(5));
    const HistoryReadResult after = read_history(scratch.path());
    ASSERT_EQ(after.entries.size(), 4u);
    EXPECT_EQ(after.entries[0].event, HistoryEvent{history::MonitorStarted{}});
    EXPECT_EQ(after.entries[1].event, HistoryEvent{history::MonitorStarted{}});
    EXPECT_TRUE(console.lines.empty());
}

}  // namespace
}  // namespace kairon
