// The guard's channel as a client meets it: one JSON line in, one out; junk, floods and claims
// about other processes are refused with one diagnostic line each, and the guard goes on.
#include "guard_requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "fake_crypto.h"
#include "fakes.h"
#include "password.h"

namespace kairon {
namespace {

class OneSessionSystem : public GuardSystem {
public:
    std::vector<GuardSession> sessions() override { return {{1, "S-1-5-21-1-2-3-1001", true}}; }
    Expected<ProcessId> start_monitor(SessionId) override { return next++; }
    std::vector<ProcessId> monitor_processes(SessionId) override { return {}; }
    void end_process(ProcessId) override {}
    double seconds() const override { return now; }
    ErrorText take_action(SessionId, HistoryAction) override { return std::nullopt; }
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
    testing::FakeCrypto crypto;
    PasswordLimits limits;
    int limits_saved = 0;
    std::vector<HistoryEvent> recorded;
    testing::FakeClock clock{LocalDateTime::from_parts(Date{2026, 12, 15}, 12, 0)};
    SessionCountdowns countdowns{system, clock, console, nullptr};
    GuardRequests requests{monitors, countdowns, system, console,
                           GuardPasswordServices{*make_password_hash("合言葉", crypto), crypto, limits, [this] { ++limits_saved; },
                                                 [this](const HistoryEvent& event) { recorded.push_back(event); }}};
    const GuardClient monitor{1, 500};

    // A check as a client sends it, a second after the one before (within the allowance).
    std::string check(const GuardClient& client, const std::string& password, const std::string& where = "extend") {
        system.now += 1.0;
        return requests.answer(client, nlohmann::json{{"type", "check_password"}, {"password", password}, {"where", where}}.dump());
    }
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

constexpr const char* RIGHT = R"({"ok":true,"right":true})";
constexpr const char* WRONG = R"({"ok":true,"right":false})";

TEST_F(GuardRequestsTest, APasswordIsCheckedAgainstTheGuardsOwnAndAWrongOneIsRecorded) {
    EXPECT_EQ(check(monitor, "合言葉"), RIGHT);
    EXPECT_EQ(check(monitor, "違う", "unlock"), WRONG);
    EXPECT_EQ(check({1, 777}, "まだ違う", "manager"), WRONG) << "the manager of the session";
    EXPECT_EQ(recorded, (std::vector<HistoryEvent>{history::PasswordRefused{PasswordPlace::unlock},
                                                   history::PasswordRefused{PasswordPlace::manager}}));
    EXPECT_EQ(limits_saved, 3);
    system.now += 1.0;
    EXPECT_TRUE(requests.answer(monitor, R"({"type":"check_password","password":"合言葉"})").starts_with(R"({"ok":false)"));
    system.now += 1.0;
    EXPECT_TRUE(requests.answer(monitor, R"({"type":"check_password","where":"extend","password":5})").starts_with(R"({"ok":false)"));
}

TEST_F(GuardRequestsTest, TheSixthWrongEntryInARowIsRefusedEvenWhenRight) {
    for (int i = 0; i < PASSWORD_FREE_TRIES; ++i) EXPECT_EQ(check(monitor, "違う"), WRONG) << i;
    EXPECT_EQ(check(monitor, "合言葉"), R"({"ok":false,"error":"wait","seconds":29})");
    EXPECT_EQ(check({1, 777}, "合言葉", "manager"), R"({"ok":false,"error":"wait","seconds":28})") << "the whole session waits";
    EXPECT_EQ(console.count("Refused a password check in session 1: 28 seconds to wait"), 1u);
    EXPECT_EQ(check({2, 900}, "合言葉"), RIGHT) << "another session";
    system.now += 30.0;
    EXPECT_EQ(check(monitor, "合言葉"), RIGHT);
}

// The parent's way back in: a manager run as administrator is never held off; the monitor is
// held off whoever runs it.
TEST_F(GuardRequestsTest, AnAdministratorsManagerIsExemptButTheMonitorNever) {
    const GuardClient parents_manager{1, 778, true};
    for (int i = 0; i < PASSWORD_FREE_TRIES + 3; ++i) EXPECT_EQ(check(parents_manager, "違う", "manager"), WRONG) << i;
    EXPECT_EQ(check(parents_manager, "合言葉", "change"), RIGHT);
    EXPECT_EQ(check(monitor, "合言葉"), RIGHT) << "the administrator's guesses did not count";
    for (int i = 0; i < PASSWORD_FREE_TRIES; ++i) check({1, 500, true}, "違う", "extend");
    EXPECT_TRUE(check({1, 500, true}, "合言葉", "extend").starts_with(R"({"ok":false,"error":"wait")"));
    EXPECT_EQ(check(parents_manager, "合言葉", "manager"), RIGHT);
}

TEST_F(GuardRequestsTest, TheMonitorExtendsAndUnlocksWithThePasswordAndNothingElseMay) {
    const auto ask = [&](const GuardClient& client, nlohmann::json request) {
        system.now += 1.0;
        return requests.answer(client, request.dump());
    };
    EXPECT_EQ(ask(monitor, {{"type", "extend"}, {"minutes", 30}, {"password", "違う"}}), WRONG);
    EXPECT_EQ(ask(monitor, {{"type", "extend"}, {"minutes", 30}, {"password", "合言葉"}}), RIGHT);
    EXPECT_EQ(ask(monitor, {{"type", "unlock"}, {"password", "合言葉"}}), RIGHT);
    EXPECT_EQ(recorded, (std::vector<HistoryEvent>{history::PasswordRefused{PasswordPlace::extend}, history::Extended{30}}));
    for (const nlohmann::json& refused : {nlohmann::json{{"type", "extend"}, {"minutes", 15}, {"password", "合言葉"}},
                                          nlohmann::json{{"type", "extend"}, {"minutes", "30"}, {"password", "合言葉"}},
                                          nlohmann::json{{"type", "extend"}, {"minutes", 30}},
                                          nlohmann::json{{"type", "action_done"}}}) {
        EXPECT_TRUE(ask(monitor, refused).starts_with(R"({"ok":false)")) << refused.dump();
    }
    EXPECT_EQ(ask({1, 777}, {{"type", "extend"}, {"minutes", 60}, {"password", "合言葉"}}),
              R"({"ok":false,"error":"not a monitor of the guard"})")
        << "the manager or any other program of the session";
    EXPECT_EQ(ask(monitor, {{"type", "alive"}}), R"({"ok":true})") << "no countdown to show";
}

}  // namespace
}  // namespace kairon
