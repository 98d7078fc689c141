/*
 * Checks how a stretch without the running monitor is noticed and recorded. A running monitor
 * rewrites a small file with the current time about once a minute; at the next start that time,
 * the history lines, the PC's uptime and the last recorded shutdown decide whether there was a gap
 * and where it begins and ends. The tests build up in that order: the time file, the decision on
 * values in memory, the decision on files read from disk, and then the start that writes its
 * lines. Times are at +09:00 unless an offset is given, and the clock moves by hand.
 */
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
    EXPECT_EQ(alive.refresh(), AliveRefresh::written);
    EXPECT_EQ(read_bytes(file), "2026-12-16T21:30:05+09:00");
    // 59.5 seconds after the write is still too early and leaves the file as it was; the further
    // 0.5 below makes exactly 60, which already counts as due.
    clock.jump_seconds(59.5);
    EXPECT_FALSE(alive.due());
    EXPECT_EQ(alive.refresh(), AliveRefresh::not_due);
    EXPECT_EQ(read_bytes(file), "2026-12-16T21:30:05+09:00");
    clock.jump_seconds(0.5);
    EXPECT_EQ(alive.refresh(), AliveRefresh::written);
    EXPECT_EQ(read_bytes(file), "2026-12-16T21:31:05+09:00");
    // A clock set back an hour does not hold the rewrites off for an hour.
    clock.jump_seconds(-3600);
    EXPECT_EQ(alive.refresh(), AliveRefresh::written);
    EXPECT_EQ(read_bytes(file), "2026-12-16T20:31:05+09:00");
    EXPECT_EQ(read_monitor_alive(scratch.path()), at(2026, 12, 16, 20, 31, 5));
}

// A failed attempt uses up its minute like a good one: 30 seconds later the storage is not even
// called, so the call count stays at 1, and the next try comes at 60 seconds.
TEST(MonitorAlive, AFailedRewriteIsIgnoredAndTriedAgainAMinuteLater) {
    ScratchDir scratch;
    testing::FakeClock clock{LocalDateTime{}};
    test::set_clock(clock, at(2026, 12, 16, 21, 30, 5));
    test::FaultyHistoryStorage storage;
    storage.write_error = "The process cannot access the file";
    MonitorAlive alive(scratch.path(), clock, storage);
    EXPECT_EQ(alive.refresh(), AliveRefresh::failed);
    clock.jump_seconds(30);
    EXPECT_EQ(alive.refresh(), AliveRefresh::not_due);
    EXPECT_EQ(storage.calls["write_in_place"], 1);
    storage.write_error.reset();
    clock.jump_seconds(30);
    EXPECT_EQ(alive.refresh(), AliveRefresh::written);
    EXPECT_EQ(read_monitor_alive(scratch.path()), at(2026, 12, 16, 21, 31, 5));

    // With the error cleared, the storage writes to disk, so a directory put in the file's place
    // makes the write fail by itself, and that too must come back as a result.
    std::filesystem::remove(alive.path());
    std::filesystem::create_directory(alive.path());
    clock.jump_seconds(60);
    EXPECT_EQ(alive.refresh(), AliveRefresh::failed) << "a directory at the path";
}

// White space around the time is allowed, but other text is not, and neither is a time without its
// offset, which would leave the instant open. The last argument of `at` is the offset in minutes,
// so -05:00 is -300.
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
    // 25 characters of a valid time and 300 spaces make 325 bytes. Trailing white space is
    // accepted in a short file, so it is the size that has this one refused.
    scratch.write("monitor.alive", "2026-12-16T21:30:05+09:00" + std::string(300, ' '));
    EXPECT_FALSE(read_monitor_alive(scratch.path())) << "too large";
    std::filesystem::remove(scratch.path() / "monitor.alive");
    std::filesystem::create_directory(scratch.path() / "monitor.alive");
    EXPECT_FALSE(read_monitor_alive(scratch.path())) << "a directory";
}

// The monitor starts at 2026-12-16 21:30 +09:00; its last sign of life was at 18:00.
const HistoryTime start_time = at(2026, 12, 16, 21, 30);
const HistoryTime alive_time = at(2026, 12, 16, 18, 0);
// Uptimes are given in seconds and count back from now: with 12 hours at 21:30 the PC booted at
// 09:30.
constexpr double hour = 3600.0;

// The monitor's last sign of life is the later of the alive time and its own newest history line.
// A gap runs from there to now if the PC booted before that moment and the monitor was not ended
// by an unlock, the setup program or the end of the Windows session.
TEST(MonitorGapDecision, AGapIsRecordedOnlyWhenTheSameBootOutlivedTheMonitor) {
    using namespace history;
    // The lists run from the newest entry to the oldest, the order in which the decision expects
    // them.
    const std::vector<HistoryEntry> after_start = {entry(at(2026, 12, 16, 17, 0), CountdownStarted{17 * 60, 18 * 60, 15}),
                                                   entry(at(2026, 12, 16, 9, 0), MonitorStarted{})};
    const auto stopped_by = [](StopReason reason) {
        return std::vector<HistoryEntry>{entry(at(2026, 12, 16, 17, 0), MonitorStopped{reason}),
                                         entry(at(2026, 12, 16, 9, 0), MonitorStarted{})};
    };
    // An unlock ends the monitor; the manager then saves, and starts the monitor again.
    const std::vector<HistoryEntry> unlock_then_save = {entry(at(2026, 12, 16, 17, 5), SettingsSaved{1, {}}),
                                                        entry(at(2026, 12, 16, 17, 1), PasswordChanged{}),
                                                        entry(at(2026, 12, 16, 17, 0), MonitorStopped{StopReason::unlock}),
                                                        entry(at(2026, 12, 16, 17, 0), Unlocked{})};
    // Clearing may have removed the line that told how the monitor ended. Cleared at 17:00 after a
    // sign of life at 16:00, the history gives no gap; with a sign of life at 18:00 the monitor
    // outlived the clearing, and the gap counts.
    const std::vector<HistoryEntry> cleared_before_alive = {entry(at(2026, 12, 16, 17, 0), HistoryCleared{})};
    const std::vector<HistoryEntry> cleared_after_alive = {entry(at(2026, 12, 16, 19, 0), HistoryCleared{}),
                                                           entry(at(2026, 12, 16, 17, 0), MonitorStopped{StopReason::unlock})};
    // The monitor's newest line lies after its last sign of life; the manager's later lines are no
    // sign of the monitor's.
    const std::vector<HistoryEntry> line_after_alive = {entry(at(2026, 12, 16, 20, 0), SettingsSaved{1, {}}),
                                                        entry(at(2026, 12, 16, 18, 0, 40), Extended{10}),
                                                        entry(at(2026, 12, 16, 9, 0), MonitorStarted{})};
    // The third value, left out here, marks a beginning that is an estimate. It is true where the
    // alive time is missing or lies after now and an ordinary line of the monitor has to serve
    // instead; the line of a close request is exact.
    const MonitorGap gap{alive_time, start_time};
    // Booted at 09:30, before the sign of life at 18:00; `later_boot` puts the boot at 18:30,
    // after it. The 3.5 hours in the table give 18:00 sharp, and a boot at the same second is
    // taken as a later one.
    const SystemSince same_boot{12 * hour, std::nullopt};
    const SystemSince later_boot{3 * hour, std::nullopt};
    struct Case {
        const char* name;
        std::vector<HistoryEntry> history;
        std::optional<HistoryTime> alive;
        SystemSince system;
        std::optional<MonitorGap> expected;
    };
    // The alive time can be up to a minute old, so a line at 18:00:40 moves the beginning of the
    // gap past 18:00. In the case with the other time zone, 04:00 at -05:00 is the same instant as
    // 18:00 at +09:00, so comparing the clock faces alone would go wrong.
    const std::vector<Case> cases = {
        {"booted before the last sign of life", after_start, alive_time, same_boot, gap},
        {"booted after it (shut down or restarted)", after_start, alive_time, later_boot, std::nullopt},
        {"booted at the very second", after_start, alive_time, {3.5 * hour, std::nullopt}, std::nullopt},
        {"no alive file: from the monitor's newest line",
         after_start, std::nullopt, same_boot, MonitorGap{at(2026, 12, 16, 17, 0), start_time, true}},
        {"an alive time after now (clock set back, or written by hand)",
         after_start, at(2026, 12, 16, 22, 0), same_boot, MonitorGap{at(2026, 12, 16, 17, 0), start_time, true}},
        {"no alive file and no line of the monitor", {}, std::nullopt, same_boot, std::nullopt},
        {"a line of the monitor after the alive time", line_after_alive, alive_time, same_boot,
         MonitorGap{at(2026, 12, 16, 18, 0, 40), start_time}},
        {"ended by the unlock", stopped_by(StopReason::unlock), alive_time, same_boot, std::nullopt},
        {"ended by the setup program", stopped_by(StopReason::exit), alive_time, same_boot, std::nullopt},
        {"ended with the Windows session", stopped_by(StopReason::session_end), alive_time, same_boot, std::nullopt},
        {"ended by a close request: from that line", stopped_by(StopReason::close), at(2026, 12, 16, 16, 59, 30), same_boot,
         MonitorGap{at(2026, 12, 16, 17, 0), start_time}},
        {"a close request without the alive file is exact too", stopped_by(StopReason::close), std::nullopt, same_boot,
         MonitorGap{at(2026, 12, 16, 17, 0), start_time}},
        {"a close request, then a restart", stopped_by(StopReason::close), alive_time, later_boot, std::nullopt},
        {"manager lines after an unlock", unlock_then_save, alive_time, same_boot, std::nullopt},
        {"empty or missing history", {}, alive_time, same_boot, gap},
        {"alive time in another time zone", after_start, at(2026, 12, 16, 4, 0, 0, -5 * 60), same_boot,
         MonitorGap{at(2026, 12, 16, 4, 0, 0, -5 * 60), start_time}},
        {"cleared while it was stopped", cleared_before_alive, at(2026, 12, 16, 16, 0), same_boot, std::nullopt},
        {"cleared while it ran, ended by force after", cleared_before_alive, alive_time, same_boot, gap},
        {"cleared after an unlock", cleared_after_alive, alive_time, same_boot, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_monitor_gap(c.history, c.alive, start_time, c.system), c.expected) << c.name;
    }
}

// Windows records the time of its last shutdown: a gap that it lies in ends there, whether the
// next start was a fresh boot or, with Fast Startup, one that kept the uptime counting.
TEST(MonitorGapDecision, AGapEndsAtAShutdownBetweenTheLastSignOfLifeAndNow) {
    using namespace history;
    const std::vector<HistoryEntry> after_start = {entry(at(2026, 12, 16, 9, 0), MonitorStarted{})};
    const HistoryTime shutdown = at(2026, 12, 16, 18, 5);
    // The second value of `SystemSince` is the shutdown as Unix seconds, without an offset.
    const std::int64_t shutdown_seconds = shutdown.unix_seconds();
    struct Case {
        const char* name;
        SystemSince system;
        std::optional<MonitorGap> expected;
    };
    // One hour of uptime means a boot at 20:30, which alone would rule a gap out; the shutdown at
    // 18:05 still gives one from 18:00 to 18:05. A shutdown at 17:59, before the sign of life, or
    // at 21:31, after now, is ignored, and the uptime decides again.
    const std::vector<Case> cases = {
        {"Fast Startup: the uptime ran on", {12 * hour, shutdown_seconds}, MonitorGap{alive_time, shutdown}},
        {"a fresh boot", {1 * hour, shutdown_seconds}, MonitorGap{alive_time, shutdown}},
        {"a shutdown before the sign of life", {12 * hour, alive_time.unix_seconds() - 60}, MonitorGap{alive_time, start_time}},
        {"a shutdown before it, then a fresh boot", {1 * hour, alive_time.unix_seconds() - 60}, std::nullopt},
        {"a shutdown time after now", {12 * hour, start_time.unix_seconds() + 60}, MonitorGap{alive_time, start_time}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_monitor_gap(after_start, alive_time, start_time, c.system), c.expected) << c.name;
    }
    // Shown in the offset of now.
    const auto gap = decide_monitor_gap(after_start, alive_time, at(2026, 12, 16, 13, 30, 0, 0), {12 * hour, shutdown_seconds});
    ASSERT_TRUE(gap);
    // 18:05 at +09:00 is 09:05 at offset zero. Now is 13:30 there, so the shutdown still lies
    // before it.
    EXPECT_EQ(gap->to, at(2026, 12, 16, 9, 5, 0, 0));
}

TEST(MonitorGapDecision, FromTheFilesAsTheMonitorFindsThemAtItsStart) {
    const std::string started = format_history_line(at(2026, 12, 16, 9, 0), history::MonitorStarted{});
    const std::string stopped = format_history_line(at(2026, 12, 16, 17, 0), history::MonitorStopped{StopReason::exit});
    const std::string closed = format_history_line(at(2026, 12, 16, 17, 0), history::MonitorStopped{StopReason::close});
    struct Case {
        const char* name;
        std::optional<std::string> history;
        std::optional<std::string> alive;
        std::optional<HistoryTime> from;
    };
    const HistoryTime alive = at(2026, 12, 16, 18, 0);
    // A line that cannot be read is passed over, and the one before it decides: after a start the
    // gap stands, after an exit there is none. An unreadable alive file counts as a missing one.
    const std::vector<Case> cases = {
        {"ended by force", started, "2026-12-16T18:00:00+09:00", alive},
        {"a garbage last line after a start", started + "{\"time\":garbage\n", "2026-12-16T18:00:00+09:00", alive},
        {"a garbage last line after a stop", started + stopped + "\xFF\xFF\n", "2026-12-16T18:00:00+09:00", std::nullopt},
        {"a close request", started + closed, "2026-12-16T16:59:30+09:00", at(2026, 12, 16, 17, 0)},
        {"no history file", std::nullopt, "2026-12-16T18:00:00+09:00", alive},
        {"an empty history", "", "2026-12-16T18:00:00+09:00", alive},
        {"no alive file", started, std::nullopt, at(2026, 12, 16, 9, 0)},
        {"an unreadable alive file", started, "18:00", at(2026, 12, 16, 9, 0)},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        // Without a value the file is not created at all, which differs from the empty text that
        // creates an empty file.
        if (c.history) scratch.write("history.jsonl", *c.history);
        if (c.alive) scratch.write("monitor.alive", *c.alive);
        // 13 hours of uptime put the boot at 08:30. It has to lie before the start line of 09:00,
        // from which the cases without a usable alive time count their gap; 12 hours would give
        // 09:30 and no gap.
        const auto gap = decide_monitor_gap(read_history(scratch.path()).entries, read_monitor_alive(scratch.path()),
                                            start_time, {13 * hour, std::nullopt});
        EXPECT_EQ(gap.has_value(), c.from.has_value()) << c.name;
        if (gap && c.from) {
            EXPECT_EQ(gap->from, *c.from) << c.name;
        }
    }
}

test::FakeSystemTimes running_for(double seconds) {
    test::FakeSystemTimes times;
    times.seconds = seconds;
    return times;
}

TEST(MonitorStart, RecordsTheGapThenTheStart) {
    ScratchDir scratch;
    const std::string earlier = format_history_line(at(2026, 12, 16, 9, 0), history::MonitorStarted{});
    scratch.write("history.jsonl", earlier);
    scratch.write("monitor.alive", "2026-12-16T18:00:00+09:00");
    testing::FakeClock clock{LocalDateTime{}};
    test::set_clock(clock, start_time);
    testing::FakeConsole console;
    HistoryWriter writer(scratch.path(), clock, console);

    const HistoryReadResult read = record_monitor_start(scratch.path(), writer, clock, running_for(12 * hour));
    // The returned history is the one found before this start, without the two lines that the call
    // adds.
    EXPECT_EQ(read.entries, (std::vector<HistoryEntry>{entry(at(2026, 12, 16, 9, 0), history::MonitorStarted{})}));
    // The gap goes before the start, both stamped with the time of the start, so the file reads in
    // the order of events.
    EXPECT_EQ(read_bytes(scratch.path() / "history.jsonl"),
              earlier + format_history_line(start_time, history::MonitorGap{alive_time, start_time}) +
                  format_history_line(start_time, history::MonitorStarted{}));

    // Started again at once, as after a restart of the PC: no gap.
    clock.jump_seconds(10);
    // Five seconds of uptime at 21:30:10 mean a boot at 21:30:05, later than both the alive time
    // of 18:00 and the start line of 21:30:00.
    record_monitor_start(scratch.path(), writer, clock, running_for(5));
    const HistoryReadResult after = read_history(scratch.path());
    // Newest first: this start, the one before it, the gap, and the start of 09:00. A second gap
    // would make five.
    ASSERT_EQ(after.entries.size(), 4u);
    EXPECT_EQ(after.entries[0].event, HistoryEvent{history::MonitorStarted{}});
    EXPECT_EQ(after.entries[1].event, HistoryEvent{history::MonitorStarted{}});
    EXPECT_TRUE(console.lines.empty());
}

}  // namespace
}  // namespace kairon
