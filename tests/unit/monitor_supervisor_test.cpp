// The guard's monitors: one of its own in each session of a restricted account, started again
// when it ends, and no other.
#include "monitor_supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "fakes.h"

namespace kairon {
namespace {

const std::string child = "S-1-5-21-1-2-3-1001";
const std::string sibling = "S-1-5-21-1-2-3-1002";
const std::string parent = "S-1-5-21-1-2-3-500";

// Sessions and processes as a test sets them; time moves only when the test moves it.
class FakeGuardSystem : public GuardSystem {
public:
    std::vector<GuardSession> sessions() override { return signed_in; }
    Expected<ProcessId> start_monitor(SessionId session) override {
        starts.push_back({session, now});
        if (start_error) return Expected<ProcessId>::failure(*start_error);
        const ProcessId process = next_process++;
        running[process] = session;
        return process;
    }
    std::vector<ProcessId> monitor_processes(SessionId session) override {
        std::vector<ProcessId> found;
        for (const auto& [process, where] : running) {
            if (where == session) found.push_back(process);
        }
        return found;
    }
    void end_process(ProcessId process) override {
        ended.push_back(process);
        if (process != undying) running.erase(process);
    }
    double seconds() const override { return now; }
    ErrorText take_action(SessionId, HistoryAction) override { return std::nullopt; }
    Expected<KnownProcess> start_manager(SessionId, const std::string& token) override {
        tokens.push_back(token);
        return KnownProcess{9000, 42};
    }
    std::vector<std::string> tokens;

    // Another program's Ovix.exe, as the person at the PC starts it.
    ProcessId start_other(SessionId session) {
        const ProcessId process = next_process++;
        running[process] = session;
        return process;
    }
    std::vector<ProcessId> in(SessionId session) { return monitor_processes(session); }

    struct Start {
        SessionId session;
        double at;
    };
    std::vector<GuardSession> signed_in;
    std::map<ProcessId, SessionId> running;
    std::vector<Start> starts;
    std::vector<ProcessId> ended;
    ErrorText start_error;
    std::optional<ProcessId> undying;  // a process whose end does not come
    ProcessId next_process = 100;
    double now = 1000.0;
};

class RecordedEnds : public MonitorEvents {
public:
    void monitor_ended(SessionId session, MonitorEnd how) override { ends.push_back({session, how}); }
    std::vector<std::pair<SessionId, MonitorEnd>> ends;
};

class MonitorSupervisorTest : public ::testing::Test {
protected:
    // Runs the loop as the guard does: a tick whenever one is due, for `seconds`.
    void run_for(double seconds) {
        const double until = system.now + seconds;
        while (system.now < until) {
            supervisor.tick();
            system.now += std::max(0.01, std::min(supervisor.seconds_until_due(), until - system.now));
        }
        supervisor.tick();
    }
    // A monitor ended by force: the process is gone, and the guard hears of it at once.
    void kill(ProcessId process) {
        system.running.erase(process);
        supervisor.process_ended(process);
    }

    FakeGuardSystem system;
    RecordedEnds events;
    testing::FakeConsole console;
    MonitorSupervisor supervisor{{child, sibling}, system, events, console};
};

TEST_F(MonitorSupervisorTest, EachSessionOfARestrictedAccountGetsOneMonitorAndOthersNone) {
    system.signed_in = {{1, child, true}, {2, parent, true}, {3, sibling, true}, {4, sibling, false}};
    supervisor.tick();
    EXPECT_EQ(system.in(1).size(), 1u);
    EXPECT_TRUE(system.in(2).empty()) << "the parent's session";
    EXPECT_EQ(system.in(3).size(), 1u);
    EXPECT_TRUE(system.in(4).empty()) << "a disconnected session gets none started";
    // Two checks of the sessions, within the monitors' time for their first sign of life.
    run_for(MONITOR_FIRST_ALIVE_SECONDS - 1.0);
    EXPECT_EQ(system.starts.size(), 2u) << "and no more";
    EXPECT_EQ(supervisor.monitors().size(), 2u);
}

TEST_F(MonitorSupervisorTest, AMonitorEndedByForceRunsAgainAtOnceAndTheEndIsReported) {
    system.signed_in = {{1, child, true}};
    run_for(5);
    const ProcessId first = supervisor.monitors().at(0);
    kill(first);
    ASSERT_EQ(supervisor.monitors().size(), 1u) << "started again within the call";
    EXPECT_NE(supervisor.monitors()[0], first);
    EXPECT_EQ(events.ends, (std::vector<std::pair<SessionId, MonitorEnd>>{{1, MonitorEnd::killed}}));
    EXPECT_EQ(supervisor.session_of(supervisor.monitors()[0]), std::optional<SessionId>(1));
}

// Ended as soon as it starts, again and again: at most one start a second, each within a second of
// the end.
TEST_F(MonitorSupervisorTest, AMonitorEndedOverAndOverIsStartedAtMostOnceASecond) {
    system.signed_in = {{1, child, true}};
    supervisor.tick();
    for (int round = 0; round < 20; ++round) {
        const double ended_at = system.now;
        kill(supervisor.monitors().empty() ? 0 : supervisor.monitors()[0]);
        run_for(0.3);
        if (supervisor.monitors().empty()) run_for(1.0);
        ASSERT_EQ(supervisor.monitors().size(), 1u) << round;
        EXPECT_LE(system.starts.back().at - ended_at, MONITOR_RESTART_SECONDS + 0.02) << round;
    }
    for (std::size_t i = 1; i < system.starts.size(); ++i) {
        EXPECT_GE(system.starts[i].at - system.starts[i - 1].at, MONITOR_RESTART_SECONDS - 1e-9) << i;
    }
}

TEST_F(MonitorSupervisorTest, AnyOtherOvixInTheSessionIsEndedAtTheNextCheck) {
    system.signed_in = {{1, child, true}, {2, parent, true}};
    supervisor.tick();
    const ProcessId own = supervisor.monitors().at(0);
    const ProcessId per_user = system.start_other(1);
    const ProcessId parents = system.start_other(2);
    run_for(GUARD_SESSION_CHECK_SECONDS);
    EXPECT_EQ(system.ended, std::vector<ProcessId>{per_user});
    EXPECT_EQ(system.in(1), std::vector<ProcessId>{own});
    EXPECT_EQ(system.in(2), std::vector<ProcessId>{parents}) << "the parent's own copy is left alone";
    EXPECT_EQ(console.count_starting_with("Ending a monitor that the guard did not start in session 1"), 1u);
}

TEST_F(MonitorSupervisorTest, ASessionThatEndsTakesItsMonitorAndANewOneGetsOneAtOnceWhenNotified) {
    system.signed_in = {{1, child, true}};
    supervisor.tick();
    const ProcessId first = supervisor.monitors().at(0);
    system.signed_in = {{2, child, true}};
    supervisor.sessions_changed();
    supervisor.tick();
    EXPECT_EQ(system.ended, std::vector<ProcessId>{first});
    EXPECT_EQ(system.in(2).size(), 1u);
    EXPECT_FALSE(supervisor.session_of(first));

    // A session that is switched away keeps its monitor; one ending there is not started again
    // until the session is back.
    system.signed_in = {{2, child, false}};
    supervisor.sessions_changed();
    supervisor.tick();
    ASSERT_EQ(system.in(2).size(), 1u);
    kill(system.in(2)[0]);
    run_for(10);
    EXPECT_TRUE(system.in(2).empty());
    system.signed_in = {{2, child, true}};
    supervisor.sessions_changed();
    supervisor.tick();
    EXPECT_EQ(system.in(2).size(), 1u);
}

TEST_F(MonitorSupervisorTest, AMonitorThatCannotStartIsTriedAgainEverySecondAndSaysWhy) {
    system.signed_in = {{1, child, true}};
    system.start_error = "The system cannot find the file specified.";
    run_for(3.5);
    EXPECT_EQ(system.starts.size(), 4u);
    EXPECT_EQ(console.count("Could not start the monitor in session 1: The system cannot find the file specified."), 4u);
    system.start_error.reset();
    run_for(1);
    EXPECT_EQ(supervisor.monitors().size(), 1u);
}

TEST_F(MonitorSupervisorTest, TheLoopWaitsAtMostASecond) {
    EXPECT_DOUBLE_EQ(supervisor.seconds_until_due(), 1.0);
    system.signed_in = {{1, child, true}};
    supervisor.tick();
    system.now += 2;
    kill(supervisor.monitors().at(0));  // started at once: the last start was long ago
    system.now += 0.25;
    kill(supervisor.monitors().at(0));  // within the second: due at the second's end
    EXPECT_TRUE(supervisor.monitors().empty());
    EXPECT_NEAR(supervisor.seconds_until_due(), MONITOR_RESTART_SECONDS - 0.25, 1e-9);
}

// The guard's loop with a monitor that beats every half second while `beating` says so; an end
// that the guard itself causes reaches it as the process's end, as the real loop's wait does.
class BeatingMonitorTest : public MonitorSupervisorTest {
protected:
    void run_beating(double seconds) {
        const double until = system.now + seconds;
        while (system.now < until) {
            if (beating) {
                for (const ProcessId process : supervisor.monitors()) supervisor.monitor_alive(process);
            }
            const std::size_t ended_before = system.ended.size();
            supervisor.tick();
            for (std::size_t i = ended_before; i < system.ended.size(); ++i) {
                if (system.ended[i] != system.undying) supervisor.process_ended(system.ended[i]);
            }
            system.now += 0.5;
        }
    }
    bool beating = true;
};

TEST_F(BeatingMonitorTest, AMonitorThatStopsAnsweringIsEndedAndStartedAgain) {
    system.signed_in = {{1, child, true}};
    run_beating(30);
    ASSERT_EQ(supervisor.monitors().size(), 1u);
    const ProcessId first = supervisor.monitors()[0];
    EXPECT_TRUE(system.ended.empty()) << "beating";

    beating = false;  // suspended
    run_beating(MONITOR_ALIVE_TIMEOUT_SECONDS + 1.0);
    EXPECT_EQ(system.ended, std::vector<ProcessId>{first});
    EXPECT_EQ(events.ends, (std::vector<std::pair<SessionId, MonitorEnd>>{{1, MonitorEnd::unresponsive}}));
    ASSERT_EQ(supervisor.monitors().size(), 1u);
    EXPECT_NE(supervisor.monitors()[0], first);
    EXPECT_EQ(console.count("The monitor in session 1 does not answer: ending it"), 1u);

    // A new monitor has longer for its first sign of life.
    run_beating(MONITOR_FIRST_ALIVE_SECONDS - 1.0);
    EXPECT_EQ(system.ended.size(), 1u);
    run_beating(2.0);
    EXPECT_EQ(system.ended.size(), 2u);
}

// A suspended process may not die at once (Wine ends one only when it runs again): the session
// does not wait for it. Its end is told once, another monitor starts, and the old one is ended
// again at each beat until it is gone.
TEST_F(BeatingMonitorTest, AMonitorWhoseEndDoesNotComeIsGivenUpAndAnotherStarts) {
    system.signed_in = {{1, child, true}};
    run_beating(30);
    ASSERT_EQ(supervisor.monitors().size(), 1u);
    const ProcessId stubborn = supervisor.monitors()[0];
    beating = false;
    system.undying = stubborn;
    run_beating(MONITOR_ALIVE_TIMEOUT_SECONDS + 1.0);
    EXPECT_EQ(supervisor.monitors(), std::vector<ProcessId>{stubborn}) << "its end is awaited a while";
    beating = true;
    run_beating(MONITOR_END_WAIT_SECONDS + 1.0);
    ASSERT_EQ(supervisor.monitors().size(), 1u);
    EXPECT_NE(supervisor.monitors()[0], stubborn);
    EXPECT_EQ(events.ends, (std::vector<std::pair<SessionId, MonitorEnd>>{{1, MonitorEnd::unresponsive}}));
    EXPECT_EQ(console.count("The monitor in session 1 did not end: starting another"), 1u);
    EXPECT_EQ(console.count_starting_with("Ending a monitor that the guard did not start"), 0u) << "it is the guard's own";
    const auto ends_of_stubborn = [&] { return std::ranges::count(system.ended, stubborn); };
    const auto before = ends_of_stubborn();
    run_beating(2.0);
    EXPECT_GT(ends_of_stubborn(), before) << "ended again at each beat";
    EXPECT_EQ(std::ranges::count(supervisor.held(), stubborn), 1) << "through the handle the guard keeps";

    // Its end at last changes nothing for the session.
    system.undying.reset();
    system.running.erase(stubborn);
    supervisor.process_ended(stubborn);
    const ProcessId current = supervisor.monitors()[0];
    const auto after = ends_of_stubborn();
    run_beating(2.0);
    EXPECT_EQ(ends_of_stubborn(), after);
    EXPECT_EQ(supervisor.monitors(), std::vector<ProcessId>{current});
    EXPECT_EQ(events.ends.size(), 1u);
}

TEST_F(BeatingMonitorTest, WhatAMonitorSaysBeforeItEndsIsHowItsEndIsTold) {
    system.signed_in = {{1, child, true}};
    run_beating(2);
    const auto end_saying = [&](std::optional<MonitorGoodbye> goodbye) {
        const ProcessId process = supervisor.monitors().at(0);
        if (goodbye) { EXPECT_TRUE(supervisor.monitor_goodbye(process, *goodbye)); }
        system.now += 0.2;
        kill(process);
        return process;
    };
    end_saying(MonitorGoodbye::close);
    run_beating(2);
    end_saying(std::nullopt);
    run_beating(2);
    end_saying(MonitorGoodbye::session_end);
    run_beating(2);
    EXPECT_TRUE(supervisor.monitors().empty()) << "the session's end follows";
    run_beating(MONITOR_SESSION_END_SECONDS);
    const ProcessId stale = supervisor.monitors().at(0);
    supervisor.monitor_goodbye(stale, MonitorGoodbye::close);
    run_beating(MONITOR_GOODBYE_SECONDS + 1);
    kill(stale);
    run_beating(2);
    const std::vector<std::pair<SessionId, MonitorEnd>> told = {
        {1, MonitorEnd::close}, {1, MonitorEnd::killed}, {1, MonitorEnd::close}, {1, MonitorEnd::killed}};
    EXPECT_EQ(events.ends, told) << "a session that did not end after all: a close; a goodbye long ago is none";
    EXPECT_EQ(supervisor.monitors().size(), 1u);

    // After the unlock the session waits for the manager, at most five minutes.
    end_saying(MonitorGoodbye::unlock);
    EXPECT_EQ(events.ends.back(), (std::pair<SessionId, MonitorEnd>{1, MonitorEnd::unlock}));
    run_beating(UNLOCK_RESTORE_SECONDS - 10);
    EXPECT_TRUE(supervisor.monitors().empty());
    run_beating(20);
    EXPECT_EQ(supervisor.monitors().size(), 1u);

    // The manager saying it is done ends the wait at once.
    end_saying(MonitorGoodbye::unlock);
    run_beating(30);
    EXPECT_TRUE(supervisor.monitors().empty());
    supervisor.resume(1);
    run_beating(1);
    EXPECT_EQ(supervisor.monitors().size(), 1u);
}

TEST_F(BeatingMonitorTest, AtTheEndOfItsSessionAMonitorsEndIsNotTold) {
    system.signed_in = {{1, child, true}, {2, child, true}};
    run_beating(2);
    ASSERT_EQ(supervisor.monitors().size(), 2u);
    for (const ProcessId process : supervisor.monitors()) supervisor.monitor_goodbye(process, MonitorGoodbye::session_end);
    system.now += 0.2;
    for (const ProcessId process : supervisor.monitors()) kill(process);
    run_beating(3);
    system.signed_in = {{2, child, true}};
    run_beating(MONITOR_SESSION_END_SECONDS - 4.0);
    EXPECT_TRUE(supervisor.monitors().empty());
    system.signed_in = {};  // a slow sign-out, which ends just before its time is up
    run_beating(30);
    EXPECT_TRUE(events.ends.empty());
    EXPECT_TRUE(supervisor.monitors().empty());
}

TEST_F(BeatingMonitorTest, OnlyTheGuardsOwnMonitorsAreHeard) {
    system.signed_in = {{1, child, true}};
    run_beating(1);
    const ProcessId other = system.start_other(1);
    EXPECT_FALSE(supervisor.monitor_alive(other));
    EXPECT_FALSE(supervisor.monitor_goodbye(other, MonitorGoodbye::unlock));
    EXPECT_TRUE(supervisor.monitor_alive(supervisor.monitors().at(0)));
}

// While the guard itself could hear no one (a long password check, the PC's sleep), its monitors'
// silence is not theirs: they have the full time again once it listens.
TEST_F(BeatingMonitorTest, TheGuardsOwnDeafnessIsNotTheMonitorsSilence) {
    system.signed_in = {{1, child, true}};
    run_beating(30);
    ASSERT_EQ(supervisor.monitors().size(), 1u);
    const ProcessId monitor = supervisor.monitors()[0];
    system.now += 6.0;  // busy: no tick, no request served
    beating = false;
    run_beating(MONITOR_ALIVE_TIMEOUT_SECONDS - 0.5);
    EXPECT_TRUE(system.ended.empty()) << "a fresh allowance after the guard's own pause";
    supervisor.monitor_alive(monitor);
    run_beating(MONITOR_ALIVE_TIMEOUT_SECONDS + 1.0);
    EXPECT_EQ(system.ended, std::vector<ProcessId>{monitor}) << "and a silent monitor is ended after it";

    // Busy with one request after another, each shorter than a beat's allowance.
    beating = true;
    run_beating(20);
    const ProcessId next = supervisor.monitors().at(0);
    beating = false;
    for (int request = 0; request < 4; ++request) {
        system.now += 1.2;
        supervisor.heard_no_one_until(system.now);
        supervisor.tick();
    }
    EXPECT_EQ(system.ended.size(), 1u) << "its signs of life waited behind the requests";
    run_beating(MONITOR_ALIVE_TIMEOUT_SECONDS + 1.0);
    EXPECT_EQ(system.ended.back(), next);
}

}  // namespace
}  // namespace kairon
