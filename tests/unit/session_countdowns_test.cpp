// The guard's countdowns: a deadline on the monotonic clock from the moment a rule comes into
// force, the action by the guard when the monitor did not say it took it, new countdowns while
// the rule holds, and the pauses the guard grants.
#include "session_countdowns.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes.h"
#include "monitor_supervisor.h"
#include "scratch_dir.h"

namespace kairon {
namespace {

// Stands in for the machine: the monotonic clock is a number the test moves, and actions are noted
// instead of carried out. The remaining methods return fixed values, since the tests pass the
// active sessions to tick themselves.
class ActingSystem : public GuardSystem {
public:
    std::vector<GuardSession> sessions() override { return {}; }
    Expected<ProcessId> start_monitor(SessionId) override { return ProcessId{1}; }
    std::vector<ProcessId> monitor_processes(SessionId) override { return {}; }
    void end_process(ProcessId) override {}
    double seconds() const override { return now; }
    ErrorText take_action(SessionId session, HistoryAction action) override {
        // Noted before the result is returned, so a failed attempt is listed too.
        actions.push_back({session, action});
        return action_error;
    }
    Expected<KnownProcess> start_manager(SessionId, const std::string&) override { return KnownProcess{}; }
    double now = 5000.0;
    std::vector<std::pair<SessionId, HistoryAction>> actions;
    // Left alone, actions succeed; a text set here makes them fail with it.
    ErrorText action_error;
};

class SessionCountdownsTest : public ::testing::Test {
protected:
    // The members are all built before this body runs, so the rules file can be written and read
    // here although rules is declared further down.
    SessionCountdownsTest() { write_rules(120, "lock"); }

    // A rule from 22:00 to 23:00 every day.
    void write_rules(int countdown_seconds, const std::string& action) {
        const nlohmann::json rule = {{"id", 1}, {"name", "夜"}, {"active", true}, {"start_time", "22:00"}, {"end_time", "23:00"},
                                     {"days", {{"sun", true}, {"mon", true}, {"tue", true}, {"wed", true},
                                               {"thu", true}, {"fri", true}, {"sat", true}, {"hol", true}}}};
        scratch.write("Kairon.json", nlohmann::json{{"countdown_seconds", countdown_seconds},
                                                    {"lock_action", {{"action_type", action}}},
                                                    {"rules", {rule}}}.dump());
        system.now += 0.001;  // a new content
        rules.refresh();
    }
    // Both clocks move on, as the loop beats once a second.
    void run_for(double seconds) {
        // Half-second steps mean 20 seconds are 40 ticks, and the clocks move before each tick. A
        // test that wants a sudden jump moves the clocks itself and calls tick once.
        for (double done = 0; done < seconds; done += 0.5) {
            system.now += 0.5;
            clock.jump_seconds(0.5);
            countdowns.tick(active, rules);
        }
    }

    test::ScratchDir scratch;
    ActingSystem system;
    // Thirty seconds before the rule begins, so run_for(30) ends exactly at 22:00:00, with the
    // countdown just started.
    testing::FakeClock clock{LocalDateTime::from_parts(Date{2026, 12, 15}, 21, 59, 30)};
    testing::FakeConsole console;
    std::vector<HistoryEvent> recorded;
    GuardRules rules{scratch.path(), system_input_files(), console};
    SessionCountdowns countdowns{system, clock, console, [this](const HistoryEvent& event) { recorded.push_back(event); }};
    // The sessions handed to each tick; a test empties this to take session 1 away from the
    // screen.
    std::vector<SessionId> active{1};
};

TEST_F(SessionCountdownsTest, TheDeadlineIsTheRulesStartPlusTheCountdownAndTheGuardActsWhenTheMonitorDidNot) {
    run_for(20);
    EXPECT_FALSE(countdowns.shown(1)) << "before 22:00";
    run_for(10);
    ASSERT_TRUE(countdowns.shown(1));
    EXPECT_EQ(countdowns.shown(1)->action_type, "lock");
    EXPECT_NEAR(countdowns.shown(1)->seconds, 120, 1);
    // With about 120 seconds left the monitor cannot have acted yet, so its word is not accepted
    // and the guard stays responsible.
    EXPECT_FALSE(countdowns.action_taken(1)) << "a report long before the end is none";
    run_for(119);
    EXPECT_TRUE(system.actions.empty());
    // One second is left at this point, so this run passes the deadline and then the grace time
    // the monitor is given to act first.
    run_for(GUARD_ACTION_GRACE_SECONDS + 1);
    EXPECT_EQ(system.actions, (std::vector<std::pair<SessionId, HistoryAction>>{{1, HistoryAction::lock}}));
    // The rule's start and end are minutes of the day, 1320 and 1380, and the last number is the
    // countdown's length in seconds.
    EXPECT_EQ(recorded, (std::vector<HistoryEvent>{history::CountdownStarted{22 * 60, 23 * 60, 120},
                                                   history::ActionByGuard{HistoryAction::lock, true},
                                                   history::CountdownStarted{22 * 60, 23 * 60, 120}}));
    EXPECT_TRUE(countdowns.shown(1)) << "the rule holds: the next countdown";
}

TEST_F(SessionCountdownsTest, AMonitorThatTookTheActionLeavesItToIt) {
    run_for(30);
    // Thirty and 118 seconds leave two before the deadline, near enough to the end for the
    // monitor's report to be accepted.
    run_for(118);
    EXPECT_TRUE(countdowns.action_taken(1));
    run_for(5);
    EXPECT_TRUE(system.actions.empty());
    EXPECT_EQ(recorded.size(), 2u) << "two countdowns, no action of the guard's";
}

// Nothing the PC's clock or the monitor does moves the deadline; sleep does not stop it either:
// a deadline passed while the PC slept is acted on at once.
TEST_F(SessionCountdownsTest, TheWallClockMovesNoDeadlineAndOnePassedInSleepIsActedOnAtOnce) {
    run_for(31);
    // The countdown began at 30 seconds and has run for one, so about 119 are left.
    const int left = countdowns.shown(1)->seconds;
    clock.jump_seconds(-7200);  // set back to before the rule: the countdown goes on
    system.now += 0.5;
    countdowns.tick(active, rules);
    EXPECT_EQ(countdowns.shown(1)->seconds, left);
    // Back to 22:00:01, within the rule's hours. Had the wall clock moved on by the hour as well,
    // the rule would have ended and the action been cancelled.
    clock.jump_seconds(7200);
    system.now += 3600;  // asleep for an hour: the monotonic clock counts it
    countdowns.tick(active, rules);
    // A single tick is enough: a deadline found long past gets no further grace time.
    EXPECT_EQ(system.actions.size(), 1u);
}

TEST_F(SessionCountdownsTest, ARuleThatEndedBeforeTheDeadlineIsNotCarriedOut) {
    // A countdown of two hours for a rule of one hour, so the rule is sure to end before the
    // deadline.
    write_rules(3600 * 2, "sleep");
    run_for(31);
    ASSERT_TRUE(countdowns.shown(1));
    // The wall clock comes to 01:00:01 the next day and the monotonic clock passes the two hours,
    // so the deadline is over but the rule no longer holds.
    clock.jump_seconds(3 * 3600);
    system.now += 3 * 3600;
    countdowns.tick(active, rules);
    EXPECT_TRUE(system.actions.empty());
    EXPECT_EQ(console.count("Action cancelled in session 1: the rule no longer holds."), 1u);
}

TEST_F(SessionCountdownsTest, AnExtensionOrAnUnlockPausesTheSessionAndTheCountdownResumesAfter) {
    run_for(40);
    // The extension is in minutes: 599 seconds later the pause still holds, and two seconds more
    // carry it past 600.
    countdowns.extend(1, 10);
    EXPECT_FALSE(countdowns.shown(1));
    run_for(599);
    EXPECT_FALSE(countdowns.shown(1));
    run_for(2);
    ASSERT_TRUE(countdowns.shown(1)) << "the rule still holds after ten minutes";
    countdowns.unlock(1);
    // Stops one second short of the pause's end, and the run of two seconds further down crosses
    // it.
    run_for(UNLOCK_RESTORE_SECONDS - 1);
    EXPECT_FALSE(countdowns.shown(1));
    EXPECT_TRUE(system.actions.empty());
    run_for(2);
    EXPECT_TRUE(countdowns.shown(1));
}

TEST_F(SessionCountdownsTest, ASessionAwayFromTheScreenWaitsAndCountsAnewWhenBack) {
    run_for(60);
    active.clear();  // locked or switched away
    // Far beyond the 90 seconds that were left, so a countdown still running unseen would have led
    // to an action.
    run_for(300);
    EXPECT_FALSE(countdowns.shown(1));
    EXPECT_TRUE(system.actions.empty());
    active = {1};
    run_for(1);
    ASSERT_TRUE(countdowns.shown(1));
    // The full length again, not what was left when the session went away.
    EXPECT_NEAR(countdowns.shown(1)->seconds, 120, 1);
}

TEST_F(SessionCountdownsTest, AFailedActionIsRecordedAsSuch) {
    system.action_error = "Not supported";
    // The countdown starts at 30 seconds and ends at 150, so this stops two seconds after the
    // deadline.
    run_for(30 + 122);
    // Entry 0 is the start of the countdown; the false marks the attempt as failed.
    EXPECT_EQ(recorded.at(1), HistoryEvent(history::ActionByGuard{HistoryAction::lock, false}));
    EXPECT_EQ(console.count("The guard's lock in session 1 failed: Not supported"), 1u);
}

TEST_F(SessionCountdownsTest, TheManagerSayingItIsDoneEndsTheWaitAfterTheUnlock) {
    run_for(40);
    countdowns.unlock(1);
    run_for(60);
    // Still paused after a minute, so it is the call to resume, not the passing of time, that
    // brings the countdown back.
    EXPECT_FALSE(countdowns.shown(1));
    countdowns.resume(1);
    run_for(1);
    EXPECT_TRUE(countdowns.shown(1)) << "the rule still holds";
}

}  // namespace
}  // namespace kairon
