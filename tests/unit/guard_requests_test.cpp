// The guard's channel as a client meets it: one JSON line in, one out; junk, floods and claims
// about other processes are refused with one diagnostic line each, and the guard goes on.
#include "guard_requests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes.h"

namespace kairon {
namespace {

class OneSessionSystem : public GuardSystem {
public:
    std::vector<GuardSession> sessions() override { return {{1, "S-1-5-21-1-2-3-1001", true}}; }
    Expected<ProcessId> start_monitor(SessionId) override { return next++; }
    std::vector<ProcessId> monitor_processes(SessionId) override { return {}; }
    void end_process(ProcessId) override {}
    double seconds() const override { return now; }
    ProcessId next = 500;
    double now = 100.0;
};

class NoEnds : public MonitorEvents {
public:
    void monitor_ended(SessionId, MonitorEnd) override {}
};

class GuardRequestsTest : public ::testing::Test {
protected:
    GuardRequestsTest() { monitors.tick(); }

    OneSessionSystem system;
    NoEnds events;
    testing::FakeConsole console;
    MonitorSupervisor monitors{{"S-1-5-21-1-2-3-1001"}, system, events, console};
    GuardRequests requests{monitors, system, console};
    const GuardClient monitor{1, 500};
};

TEST_F(GuardRequestsTest, TheMonitorsSignOfLifeAndGoodbyeAreTaken) {
    EXPECT_EQ(requests.answer(monitor, R"({"type":"alive"})"), R"({"ok":true})");
    EXPECT_EQ(requests.answer(monitor, R"({"type":"goodbye","how":"unlock"})"), R"({"ok":true})");
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(GuardRequestsTest, WhatIsNotARequestOfTheGuardIsRefusedAndSaidOnce) {
    const std::vector<std::string> junk = {
        "",
        "not json",
        "[1,2,3]",
        R"({"kind":"alive"})",
        R"({"type":7})",
        R"({"type":"format_disk"})",
        R"({"type":"goodbye","how":"forever"})",
        R"({"type":"goodbye"})",
        std::string(GUARD_REQUEST_MAX_BYTES + 1, '{'),
        "{\"type\":\"alive\"" + std::string(5000, ' '),
    };
    for (const std::string& line : junk) {
        system.now += 1.0;  // within the allowance
        const std::string reply = requests.answer(monitor, line);
        EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":")")) << line.substr(0, 40) << " → " << reply;
    }
    EXPECT_EQ(console.count_starting_with("Refused a request of process 500 in session 1: "), junk.size());
    EXPECT_EQ(requests.answer(monitor, R"({"type":"alive"})"), R"({"ok":true})") << "and the guard goes on";
}

TEST_F(GuardRequestsTest, AProcessSpeaksOnlyOfItself) {
    EXPECT_NE(requests.answer({1, 501}, R"({"type":"alive"})"), R"({"ok":true})") << "another process of the session";
    EXPECT_NE(requests.answer({2, 500}, R"({"type":"goodbye","how":"unlock"})"), R"({"ok":true})")
        << "the monitor's number from another session";
    EXPECT_EQ(console.count_starting_with("Refused a request of process 501 in session 1: not a monitor of the guard"), 1u);
}

TEST_F(GuardRequestsTest, AFloodIsRefusedAndTheAllowanceComesBack) {
    int refused = 0;
    for (int i = 0; i < 100; ++i) refused += requests.answer(monitor, R"({"type":"alive"})") != R"({"ok":true})";
    EXPECT_EQ(refused, 100 - static_cast<int>(GUARD_REQUEST_BURST));
    EXPECT_EQ(console.count("Refused a request of process 500 in session 1: too many requests"), static_cast<std::size_t>(refused));
    EXPECT_NE(requests.answer({1, 501}, R"({"type":"alive"})"), R"({"ok":false,"error":"too many requests"})")
        << "each process has its own";
    system.now += 1.0;
    EXPECT_EQ(requests.answer(monitor, R"({"type":"alive"})"), R"({"ok":true})");
}

}  // namespace
}  // namespace kairon
