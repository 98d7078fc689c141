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
#include "settings.h"
#include "sha256.h"
#include "unlock_token.h"

namespace kairon {
namespace {

// A system with a single signed-in session, number 1. Processes are only numbers here: monitors
// count up from 500, and the manager started for an unlock is process 9000 with 42 as the second
// value that identifies it.
class OneSessionSystem : public GuardSystem {
public:
    std::vector<GuardSession> sessions() override { return {{1, "S-1-5-21-1-2-3-1001", true}}; }
    Expected<ProcessId> start_monitor(SessionId) override { return next++; }
    std::vector<ProcessId> monitor_processes(SessionId) override { return {}; }
    void end_process(ProcessId) override {}
    // Time stands still unless a test adds to `now`, which makes allowances, waiting times and
    // token ages exact.
    double seconds() const override { return now; }
    ErrorText take_action(SessionId, HistoryAction) override { return std::nullopt; }
    Expected<KnownProcess> start_manager(SessionId, const std::string& token) override {
        // The token is kept because the tests need it to play the started manager's part, or that
        // of a program that got hold of it.
        tokens.push_back(token);
        return KnownProcess{9000, 42};
    }
    std::vector<std::string> tokens;
    ProcessId next = 500;
    double now = 100.0;
};

// Keeps what the guard would write to disk. While `error` is set, the writes fail and leave the
// earlier content, so a test can tell a failed save from a successful one.
class FakeStore : public GuardStore {
public:
    ErrorText write_settings(std::string_view text) override {
        if (error) return error;
        settings = std::string(text);
        return std::nullopt;
    }
    ErrorText write_password_hash(const std::string& hash) override {
        if (error) return error;
        password_hash = hash;
        return std::nullopt;
    }
    ErrorText clear_history() override {
        // A clearing is counted even when it then reports an error, so the count says how often
        // the guard asked.
        ++clears;
        return error;
    }
    ErrorText write_holidays(std::string_view bytes) override {
        if (error) return error;
        holidays = std::string(bytes);
        return std::nullopt;
    }
    std::optional<std::string> settings;
    std::optional<std::string> holidays;
    std::string password_hash;
    int clears = 0;
    ErrorText error;
};

// The supervisor needs a receiver for the end of a monitor; these tests look at replies and
// records instead.
class NoEnds : public MonitorEvents {
public:
    void monitor_ended(SessionId, MonitorEnd) override {}
};

// Builds a complete guard around the fakes. Tests speak to `requests` as clients would and then
// look at the console, the recorded events and the store.
class GuardRequestsTest : public ::testing::Test {
protected:
    // The tick makes the supervisor start the monitor of session 1, which gets the number 500.
    // Without it the client `monitor` below would be a stranger to the guard.
    GuardRequestsTest() { monitors.tick(); }

    // Members are built in the order they are declared, and the later ones are handed the earlier
    // ones, with `requests` using nearly all of them. Keep that order when adding a member.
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
    FakeStore store;
    // The guard's password is 合言葉, and the callbacks count saved limits and collect history
    // events. The last argument decides which time zones exist, here just two names, so the tests
    // do not depend on the machine's own zone list.
    GuardRequests requests{monitors, countdowns, system, console,
                           GuardPasswordServices{*make_password_hash("合言葉", crypto), crypto, limits, [this] { ++limits_saved; },
                                                 [this](const HistoryEvent& event) { recorded.push_back(event); }},
                           store, [](const std::string& key) { return key == "Tokyo Standard Time" || key == "Eastern Standard Time"; }};
    // Session 1, process 500: the monitor started by the tick. Further members of GuardClient,
    // used in later tests, mark an administrator and tell apart two processes that had the same
    // number.
    const GuardClient monitor{1, 500};

    // A check as a client sends it, a second after the one before (within the allowance).
    std::string check(const GuardClient& client, const std::string& password, const std::string& where = "extend") {
        // The second added here also runs off any waiting time, which is why consecutive refusals
        // in the tests below count down by one.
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
    // The list moves from no JSON, through JSON of the wrong shape and unknown types, to known
    // types with bad or absent details. The last two are a line one byte over the size limit and
    // an object that is never closed, padded with spaces.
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
    // The count equals the number of lines sent, so none was refused silently and none was
    // reported twice.
    EXPECT_EQ(console.count_starting_with("Refused a request of process 500 in session 1: "), junk.size());
    EXPECT_EQ(requests.answer(monitor, R"({"type":"alive"})"), R"({"ok":true})") << "and the guard goes on";
}

// The session and the process number must both match a monitor the guard started. Either one
// alone, as in 1/501 or 2/500, is not enough.
TEST_F(GuardRequestsTest, AProcessSpeaksOnlyOfItself) {
    EXPECT_NE(requests.answer({1, 501}, R"({"type":"alive"})"), R"({"ok":true})") << "another process of the session";
    EXPECT_NE(requests.answer({2, 500}, R"({"type":"goodbye","how":"unlock"})"), R"({"ok":true})")
        << "the monitor's number from another session";
    EXPECT_EQ(console.count_starting_with("Refused a request of process 501 in session 1: not a monitor of the guard"), 1u);
}

TEST_F(GuardRequestsTest, AFloodIsRefusedAndTheAllowanceComesBack) {
    int refused = 0;
    // The clock does not move inside the loop, so nothing is refilled and exactly
    // GUARD_REQUEST_BURST requests get through.
    for (int i = 0; i < 100; ++i) refused += requests.answer(monitor, R"({"type":"alive"})") != R"({"ok":true})";
    EXPECT_EQ(refused, 100 - static_cast<int>(GUARD_REQUEST_BURST));
    EXPECT_EQ(console.count("Refused a request of process 500 in session 1: too many requests"), static_cast<std::size_t>(refused));
    // Process 501 is refused as well, since it is no monitor, but the reason must not be the flood
    // of process 500.
    EXPECT_NE(requests.answer({1, 501}, R"({"type":"alive"})"), R"({"ok":false,"error":"too many requests"})")
        << "each process has its own";
    // One second is enough for at least one further request.
    system.now += 1.0;
    EXPECT_EQ(requests.answer(monitor, R"({"type":"alive"})"), R"({"ok":true})");
}

// "ok" says that the request was understood and dealt with, "right" is the verdict on the
// password. A wrong password is therefore still an "ok" reply.
constexpr const char* RIGHT = R"({"ok":true,"right":true})";
constexpr const char* WRONG = R"({"ok":true,"right":false})";

TEST_F(GuardRequestsTest, APasswordIsCheckedAgainstTheGuardsOwnAndAWrongOneIsRecorded) {
    EXPECT_EQ(check(monitor, "合言葉"), RIGHT);
    EXPECT_EQ(check(monitor, "違う", "unlock"), WRONG);
    EXPECT_EQ(check({1, 777}, "まだ違う", "manager"), WRONG) << "the manager of the session";
    // Wrong entries are recorded with the place where they were typed, and the right one leaves no
    // record.
    EXPECT_EQ(recorded, (std::vector<HistoryEvent>{history::PasswordRefused{PasswordPlace::unlock},
                                                   history::PasswordRefused{PasswordPlace::manager}}));
    // The limits are saved for each of the three checks, whether right or wrong, so the count of
    // tries does not depend on the guard staying up.
    EXPECT_EQ(limits_saved, 3);
    system.now += 1.0;
    // A check without its place, or with a password that is not a text, is refused as a malformed
    // request and not counted as a wrong entry.
    EXPECT_TRUE(requests.answer(monitor, R"({"type":"check_password","password":"合言葉"})").starts_with(R"({"ok":false)"));
    system.now += 1.0;
    EXPECT_TRUE(requests.answer(monitor, R"({"type":"check_password","where":"extend","password":5})").starts_with(R"({"ok":false)"));
}

TEST_F(GuardRequestsTest, TheSixthWrongEntryInARowIsRefusedEvenWhenRight) {
    for (int i = 0; i < PASSWORD_FREE_TRIES; ++i) EXPECT_EQ(check(monitor, "違う"), WRONG) << i;
    // The last wrong entry starts a wait of 30 seconds. check() moves the clock by one second
    // first, so 29 are left here and 28 at the next call. The right password does not get through
    // while the wait runs, and asking during it does not make it longer.
    EXPECT_EQ(check(monitor, "合言葉"), R"({"ok":false,"error":"wait","seconds":29})");
    EXPECT_EQ(check({1, 777}, "合言葉", "manager"), R"({"ok":false,"error":"wait","seconds":28})") << "the whole session waits";
    EXPECT_EQ(console.count("Refused a password check in session 1: 28 seconds to wait"), 1u);
    // Tries are counted per session, so session 2 is answered normally while session 1 waits.
    EXPECT_EQ(check({2, 900}, "合言葉"), RIGHT) << "another session";
    system.now += 30.0;
    EXPECT_EQ(check(monitor, "合言葉"), RIGHT);
}

// The parent's way back in: a manager run as administrator is never held off; the monitor is
// held off whoever runs it.
TEST_F(GuardRequestsTest, AnAdministratorsManagerIsExemptButTheMonitorNever) {
    // The third member marks a process run as administrator.
    const GuardClient parents_manager{1, 778, true};
    // Three tries more than the free ones, and the answer is still a plain "wrong" and not a wait.
    for (int i = 0; i < PASSWORD_FREE_TRIES + 3; ++i) EXPECT_EQ(check(parents_manager, "違う", "manager"), WRONG) << i;
    EXPECT_EQ(check(parents_manager, "合言葉", "change"), RIGHT);
    EXPECT_EQ(check(monitor, "合言葉"), RIGHT) << "the administrator's guesses did not count";
    // Here the administrator mark is on the monitor's own process, and the entries count as usual.
    // After the free tries the session has to wait, yet the parent's manager still gets through on
    // the last line.
    for (int i = 0; i < PASSWORD_FREE_TRIES; ++i) check({1, 500, true}, "違う", "extend");
    EXPECT_TRUE(check({1, 500, true}, "合言葉", "extend").starts_with(R"({"ok":false,"error":"wait")"));
    EXPECT_EQ(check(parents_manager, "合言葉", "manager"), RIGHT);
}

TEST_F(GuardRequestsTest, TheMonitorExtendsAndUnlocksWithThePasswordAndNothingElseMay) {
    // The clock moves before each request so that the flood limit does not interfere with what is
    // being tested.
    const auto ask = [&](const GuardClient& client, nlohmann::json request) {
        system.now += 1.0;
        return requests.answer(client, request.dump());
    };
    EXPECT_EQ(ask(monitor, {{"type", "extend"}, {"minutes", 30}, {"password", "違う"}}), WRONG);
    EXPECT_EQ(ask(monitor, {{"type", "extend"}, {"minutes", 30}, {"password", "合言葉"}}), RIGHT);
    // The unlock adds nothing to the recorded events, as the list below shows with its two entries
    // from the extend requests.
    EXPECT_EQ(ask(monitor, {{"type", "unlock"}, {"password", "合言葉"}}), RIGHT);
    EXPECT_EQ(recorded, (std::vector<HistoryEvent>{history::PasswordRefused{PasswordPlace::extend}, history::Extended{30}}));
    // The password is right wherever there is one, so the refusals come from the rest of the
    // request: 15 is not an offered extension, "30" is a text, one request has no password, and
    // action_done does not fit the moment.
    for (const nlohmann::json& refused : {nlohmann::json{{"type", "extend"}, {"minutes", 15}, {"password", "合言葉"}},
                                          nlohmann::json{{"type", "extend"}, {"minutes", "30"}, {"password", "合言葉"}},
                                          nlohmann::json{{"type", "extend"}, {"minutes", 30}},
                                          nlohmann::json{{"type", "action_done"}}}) {
        EXPECT_TRUE(ask(monitor, refused).starts_with(R"({"ok":false)")) << refused.dump();
    }
    // The sender is judged before the password: even with the right one, process 777 gets no
    // extension, and the reply does not tell it that the password was right.
    EXPECT_EQ(ask({1, 777}, {{"type", "extend"}, {"minutes", 60}, {"password", "合言葉"}}),
              R"({"ok":false,"error":"not a monitor of the guard"})")
        << "the manager or any other program of the session";
    EXPECT_EQ(ask(monitor, {{"type", "alive"}}), R"({"ok":true})") << "no countdown to show";
}

// After the right password at the unlock the guard starts the manager with a token of its own;
// only that very process may hand it in, once and in time, and it then holds a ticket.
TEST_F(GuardRequestsTest, TheUnlocksTokenIsTakenOnceAndOnlyFromTheManagerTheGuardStarted) {
    const auto ask = [&](const GuardClient& client, nlohmann::json request) {
        system.now += 1.0;
        return requests.answer(client, request.dump());
    };
    EXPECT_EQ(ask(monitor, {{"type", "unlock"}, {"password", "違う"}}), WRONG);
    EXPECT_TRUE(system.tokens.empty()) << "no manager for a wrong entry";
    EXPECT_EQ(ask(monitor, {{"type", "unlock"}, {"password", "合言葉"}}), RIGHT);
    ASSERT_EQ(system.tokens.size(), 1u);
    const std::string token = system.tokens[0];
    EXPECT_GE(token.size(), 40u);

    // Session, process number and the fourth member 42 all match what start_manager returned,
    // which is how the guard recognises the process it started.
    const GuardClient started{1, 9000, false, 42};
    // A refused token is still an "ok" reply, since the request itself was in order; "accepted"
    // carries the decision.
    const std::string accepted = R"({"ok":true,"accepted":true})";
    const std::string refused = R"({"ok":true,"accepted":false})";
    // The number 9000 is right but 43 is not 42, as when a process has ended and its number was
    // given out again. Neither this attempt nor the next one by process 777 uses the token up,
    // because the real manager can still redeem it afterwards.
    EXPECT_EQ(ask({1, 9000, false, 43}, {{"type", "redeem_token"}, {"token", token}}), refused)
        << "a later process with the same number";
    EXPECT_EQ(ask({1, 777}, {{"type", "redeem_token"}, {"token", token}}), refused) << "another program that read the token";
    EXPECT_EQ(ask({1, 777}, {{"type", "manager_done"}}), R"({"ok":false,"error":"no ticket"})");
    EXPECT_EQ(ask(started, {{"type", "redeem_token"}, {"token", token}}), accepted);
    // The second try fails, but the ticket gained by the first stays valid, as the manager_done
    // below shows.
    EXPECT_EQ(ask(started, {{"type", "redeem_token"}, {"token", token}}), refused) << "once";
    EXPECT_EQ(ask(started, {{"type", "manager_done"}}), R"({"ok":true})");
    EXPECT_EQ(ask({2, 9000, false, 42}, {{"type", "manager_done"}}), R"({"ok":false,"error":"no ticket"})")
        << "the ticket is the session's";
    EXPECT_EQ(console.count("Refused an unlock token of process 777"), 1u);
}

TEST_F(GuardRequestsTest, ATokenIsRefusedWhenWrongOrLateAndAWrongOneSpendsIt) {
    const GuardClient started{1, 9000, false, 42};
    // Unlocks, lets `wait` seconds pass and hands in a token. An empty `altered` means the real
    // one. The clock moves by nothing else in between, so the token's age is exactly `wait`.
    const auto unlock_and_redeem = [&](double wait, const std::string& altered) {
        // Emptying the list makes at(0) the token of this unlock and not of an earlier one.
        system.tokens.clear();
        system.now += 1.0;
        requests.answer(monitor, nlohmann::json{{"type", "unlock"}, {"password", "合言葉"}}.dump());
        system.now += wait;
        const std::string token = system.tokens.at(0);
        return requests.answer(started, nlohmann::json{{"type", "redeem_token"}, {"token", altered.empty() ? token : altered}}.dump());
    };
    EXPECT_EQ(unlock_and_redeem(UNLOCK_AUTH_TOKEN_TTL_SECONDS + 1.0, ""), R"({"ok":true,"accepted":false})") << "late";
    EXPECT_EQ(unlock_and_redeem(1.0, "AAAA"), R"({"ok":true,"accepted":false})") << "a token written by hand";
    system.now += 1.0;
    // The real token is only two seconds old and comes from the right process, so its refusal can
    // only be due to the wrong token handed in before it.
    EXPECT_EQ(requests.answer(started, nlohmann::json{{"type", "redeem_token"}, {"token", system.tokens.at(0)}}.dump()),
              R"({"ok":true,"accepted":false})")
        << "the wrong try spent it";
    // One second before the limit a fresh token is accepted, which together with the late case
    // above fixes the limit from both sides.
    EXPECT_EQ(unlock_and_redeem(UNLOCK_AUTH_TOKEN_TTL_SECONDS - 1.0, ""), R"({"ok":true,"accepted":true})");
}

// The right password at the manager's start is its ticket; a wrong one, or the right one for
// another purpose, is none.
TEST_F(GuardRequestsTest, TheRightPasswordAtTheManagersStartGivesThatProcessATicket) {
    const GuardClient manager{1, 777, false, 5};
    EXPECT_EQ(check(manager, "違う", "manager"), WRONG);
    // A right password given for a change proves nothing about the manager's start, so the next
    // request still finds no ticket.
    EXPECT_EQ(check(manager, "合言葉", "change"), RIGHT);
    system.now += 1.0;
    EXPECT_EQ(requests.answer(manager, R"({"type":"manager_done"})"), R"({"ok":false,"error":"no ticket"})");
    EXPECT_EQ(check(manager, "合言葉", "manager"), RIGHT);
    system.now += 1.0;
    EXPECT_EQ(requests.answer(manager, R"({"type":"manager_done"})"), R"({"ok":true})");
    system.now += 1.0;
    // Same session and number, but the last member is 6 instead of 5: the ticket belongs to one
    // particular process and is not passed on with a reused number.
    EXPECT_EQ(requests.answer({1, 777, false, 6}, R"({"type":"manager_done"})"), R"({"ok":false,"error":"no ticket"})");
}

// What the manager saves goes through the guard, with its ticket: the settings text when the
// monitor's reader takes it, the password in the stored form, the history's clearing.
class GuardSavesTest : public GuardRequestsTest {
protected:
    // No administrator and no ticket at first. A test that wants to save begins with a right check
    // for "manager" from this client.
    const GuardClient manager{1, 777, false, 5};
    std::string ask(const GuardClient& client, const nlohmann::json& request) {
        system.now += 1.0;
        return requests.answer(client, request.dump());
    }
    // Produces a settings text through the program's own writer, so it has the form the guard
    // accepts. The number of active rules can be chosen because it appears in the history entry of
    // a save.
    static std::string settings_text(int active_rules) {
        SettingsRecord record;
        for (int i = 0; i < active_rules; ++i) {
            RuleRecord rule;
            rule.id = i + 1;
            rule.name = "夜 " + std::to_string(i);
            rule.active = true;
            rule.start_hour = "22";
            rule.end_hour = "06";
            rule.days.fill(true);
            record.rules.push_back(rule);
        }
        return *settings_file_text(record);
    }
};

TEST_F(GuardSavesTest, WithoutATicketNothingIsSaved) {
    const std::string text = settings_text(1);
    for (const nlohmann::json& request : {nlohmann::json{{"type", "save_settings"}, {"text", text}},
                                          nlohmann::json{{"type", "set_password"}, {"hash", *make_password_hash("新", crypto)}},
                                          nlohmann::json{{"type", "clear_history"}}}) {
        EXPECT_EQ(ask(manager, request), R"({"ok":false,"error":"no ticket"})") << request.dump();
        // Being the guard's own monitor gives no right to save; these requests need a ticket from
        // it as well.
        EXPECT_EQ(ask(monitor, request), R"({"ok":false,"error":"no ticket"})") << "nor the monitor";
    }
    // All three targets are looked at, so a request that was answered with an error but carried
    // out anyway would be noticed.
    EXPECT_FALSE(store.settings);
    EXPECT_TRUE(store.password_hash.empty());
    EXPECT_EQ(store.clears, 0);
    EXPECT_TRUE(recorded.empty());
}

TEST_F(GuardSavesTest, TheTicketsSaveIsWrittenAndRecordedWithTheHashOfItsBytes) {
    EXPECT_EQ(check(manager, "合言葉", "manager"), RIGHT);
    const std::string text = settings_text(2);
    EXPECT_EQ(ask(manager, {{"type", "save_settings"}, {"text", text}}), R"({"ok":true})");
    EXPECT_EQ(store.settings, text);
    // The entry holds the number of active rules, 2, and the hash of exactly the text that was
    // stored, so the file can later be compared with the record of its save.
    EXPECT_EQ(recorded, std::vector<HistoryEvent>{(history::SettingsSaved{2, sha256(text)})});

    // Session 3 never sent a password. The administrator mark alone allows this save.
    const GuardClient parents_manager{3, 40, true, 1};
    EXPECT_EQ(ask(parents_manager, {{"type", "save_settings"}, {"text", settings_text(0)}}), R"({"ok":true})")
        << "an administrator's manager needs no ticket";

    store.error = "Access is denied.";
    EXPECT_EQ(ask(manager, {{"type", "save_settings"}, {"text", text}}),
              R"({"ok":false,"error":"cannot write the settings: Access is denied."})");
    // Two entries come from the two successful saves above. The event is recorded after the write
    // has succeeded, so the refused third one adds none.
    EXPECT_EQ(recorded.size(), 2u) << "a failed write is no save";
}

TEST_F(GuardSavesTest, TextTheMonitorCouldNotReadIsRefusedAndNothingChanges) {
    EXPECT_EQ(check(manager, "合言葉", "manager"), RIGHT);
    const std::vector<std::string> refused = {
        "",
        "not json",
        "[]",
        "\xEF\xBB\xBF{}",
        R"({"countdown_seconds":"many"})",
        R"({"rules":{"a":1}})",
        "{\"holiday_file\":\"\xff\"}",
        R"({"holiday_file":")" + std::string(SETTINGS_FILE_MAX_BYTES, 'a') + R"("})",
    };
    for (const std::string& text : refused) {
        const std::string reply = ask(manager, nlohmann::json{{"type", "save_settings"}, {"text", text}}.dump(
                                                   -1, ' ', false, nlohmann::json::error_handler_t::ignore));
        EXPECT_TRUE(reply.starts_with(R"({"ok":false)")) << text.substr(0, 40) << " → " << reply;
    }
    // A request without the "text" member gets a reason of its own, even from a client that holds
    // a ticket.
    EXPECT_EQ(ask(manager, {{"type", "save_settings"}}), R"({"ok":false,"error":"no settings text"})");
    EXPECT_FALSE(store.settings);
    EXPECT_TRUE(recorded.empty());
}

TEST_F(GuardSavesTest, ANewPasswordReplacesTheGuardsOwnAndTheOldOneNoLongerPasses) {
    EXPECT_EQ(check(manager, "合言葉", "manager"), RIGHT);
    // An empty hash would mean no password at all, which the protected mode does not allow. The
    // next line sends a plain password, which is refused because only the stored form is accepted.
    EXPECT_EQ(ask(manager, {{"type", "set_password"}, {"hash", ""}}), R"({"ok":false,"error":"the protected mode keeps a password"})");
    EXPECT_EQ(ask(manager, {{"type", "set_password"}, {"hash", "合言葉"}}), R"({"ok":false,"error":"not a password in the stored form"})");
    const std::string hash = *make_password_hash("新しい", crypto);
    EXPECT_EQ(ask(manager, {{"type", "set_password"}, {"hash", hash}}), R"({"ok":true})");
    EXPECT_EQ(store.password_hash, hash);
    // The new password counts from the next check on. The fake store is never read back, so the
    // guard must have replaced the hash it holds in memory as well as writing it.
    EXPECT_EQ(check(monitor, "合言葉"), WRONG);
    EXPECT_EQ(check(monitor, "新しい"), RIGHT);
    // The change is the first entry because the right check at the start recorded nothing; the
    // wrong entry after it adds a later one.
    EXPECT_EQ(recorded.front(), HistoryEvent(history::PasswordChanged{}));
    EXPECT_EQ(ask(manager, {{"type", "clear_history"}}), R"({"ok":true})");
    EXPECT_EQ(store.clears, 1);
}

// The history's lines come from the guard: a client tells it of its own events only, a few a
// minute, and the guard keeps them with its own time.
TEST_F(GuardSavesTest, AClientRecordsOnlyItsOwnKindOfEventAndOnlyAFewAMinute) {
    // Builds a line as a client would and sends it. Its time, 9:00, differs from the 12:00 of the
    // fixture's clock, and only the event is compared below.
    const auto record = [&](const GuardClient& client, const HistoryEvent& event) {
        return ask(client, {{"type", "record"}, {"line", format_history_line(HistoryTime{LocalDateTime::from_parts(Date{2026, 12, 15}, 9, 0), 540}, event)}});
    };
    const std::string ok = R"({"ok":true})";
    EXPECT_EQ(record(monitor, history::MonitorStarted{}), ok);
    EXPECT_EQ(record(monitor, history::ActionTaken{HistoryAction::lock, true, ""}), ok);
    // This event is accepted from a manager without a ticket, whereas the test countdown on the
    // next line is not. The same countdown is accepted further down, once the manager has given
    // the password.
    EXPECT_EQ(record(manager, history::EmergencyStart{}), ok) << "before the gate";
    EXPECT_NE(record(manager, history::TestCountdown{HistoryAction::lock, true}), ok) << "no ticket";
    EXPECT_NE(record(monitor, history::SettingsSaved{}), ok) << "the guard's own";
    EXPECT_NE(record(monitor, history::GuardStopped{}), ok);
    EXPECT_NE(record(manager, history::MonitorEnded{MonitorEnd::unlock}), ok);
    EXPECT_NE(record(manager, history::MonitorStarted{}), ok) << "only the guard's monitor";
    EXPECT_NE(record(monitor, history::PasswordRefused{PasswordPlace::unlock}), ok);
    EXPECT_NE(record(monitor, history::HolidayUpdated{9000}), ok) << "the guard's own, when it writes the file";
    EXPECT_NE(record(manager, history::HolidayUpdated{9000}), ok);
    EXPECT_NE(ask(monitor, {{"type", "record"}, {"line", "{\"event\":\"monitor_started\"}"}}), ok) << "no time";
    EXPECT_EQ(check(manager, "合言葉", "manager"), RIGHT);
    EXPECT_EQ(record(manager, history::TestCountdown{HistoryAction::lock, true}), ok);
    // The accepted events appear in the order they were sent, and none of the refused ones is
    // among them.
    EXPECT_EQ(recorded, (std::vector<HistoryEvent>{history::MonitorStarted{}, history::ActionTaken{HistoryAction::lock, true, ""},
                                                   history::EmergencyStart{}, history::TestCountdown{HistoryAction::lock, true}}));

    // The monitor's lines come with its signs of life; a refused line does not refuse the sign.
    recorded.clear();
    const auto line = [](const HistoryEvent& event) {
        return format_history_line(HistoryTime{LocalDateTime::from_parts(Date{2026, 12, 15}, 9, 0), 540}, event);
    };
    // One sign of life carries a permitted line and one reserved for the guard. The first is
    // recorded, the second gets a diagnostic, and the reply is still "ok", so a bad line does not
    // make the monitor look dead.
    EXPECT_EQ(ask(monitor, {{"type", "alive"}, {"records", {line(history::MonitorStopped{StopReason::unlock}), line(history::GuardStopped{})}}}),
              ok);
    EXPECT_EQ(recorded, std::vector<HistoryEvent>{history::MonitorStopped{StopReason::unlock}});
    EXPECT_EQ(console.count("Refused a history line of process 500 in session 1: not an event of the client's to record: guard_stopped"), 1u);
    // Faults in the list itself are handled differently from a bad line: if it is not an array, or
    // holds more than GUARD_RECORDS_PER_REQUEST lines, the whole request is refused.
    EXPECT_NE(ask(monitor, {{"type", "alive"}, {"records", "monitor_started"}}), ok);
    EXPECT_NE(ask(monitor, {{"type", "alive"}, {"records", std::vector<std::string>(GUARD_RECORDS_PER_REQUEST + 1, line(history::Unlocked{}))}}), ok);

    int taken = 0;
    // A second passes before each request, which keeps the general flood limit out of the way, so
    // it is the smaller allowance for history lines that runs out. The exact number depends on the
    // refill, hence the two bounds.
    for (int i = 0; i < 30; ++i) taken += record(monitor, history::Unlocked{}) == ok;
    EXPECT_LT(taken, 30);
    EXPECT_GE(taken, static_cast<int>(GUARD_RECORD_BURST) - 5) << "the burst, less what was used, and the refill";
}

// The holiday file comes to the guard as content, from the session's own monitor (its download)
// or a manager with a ticket, and is written only when the strict reader takes it.
TEST_F(GuardSavesTest, TheHolidayFileIsWrittenOnlyWhenTheStrictReaderTakesIt) {
    // A heading and two dated lines; the heading is not counted, so the reply reports 2 days.
    const std::string csv = "国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n2027/1/11,成人の日\r\n";
    EXPECT_EQ(ask(monitor, {{"type", "save_holidays"}, {"text", csv}}), R"({"ok":true,"days":2})") << "the monitor's download";
    // The text arrives without a byte-order mark and the guard puts it in front, so the stored
    // bytes are not identical to the request's text.
    EXPECT_EQ(store.holidays, "\xEF\xBB\xBF" + csv) << "written with its byte-order mark";
    EXPECT_EQ(recorded, std::vector<HistoryEvent>{history::HolidayUpdated{2}});

    // The same content that the monitor may save without a password is refused from a manager
    // until it has a ticket.
    EXPECT_EQ(ask(manager, {{"type", "save_holidays"}, {"text", csv}}), R"({"ok":false,"error":"no ticket"})");
    EXPECT_EQ(check(manager, "合言葉", "manager"), RIGHT);
    const std::string more = csv + "2027/2/11,建国記念の日\r\n";
    EXPECT_EQ(ask(manager, {{"type", "save_holidays"}, {"text", more}}), R"({"ok":true,"days":3})") << "a file chosen by the parent";
    EXPECT_EQ(store.holidays, "\xEF\xBB\xBF" + more);

    store.error = "Access is denied.";
    EXPECT_EQ(ask(manager, {{"type", "save_holidays"}, {"text", csv}}),
              R"({"ok":false,"error":"cannot write the holiday file: Access is denied."})");
    // One entry for the monitor's file and one for the manager's; the write that failed in between
    // the two checks adds nothing.
    EXPECT_EQ(recorded.size(), 2u) << "a failed write is no update";
}

// Each request the guard refuses changes nothing on disk and is said in one line, with the reason
// in the reply.
TEST_F(GuardSavesTest, RefusedRequestsChangeNothing) {
    EXPECT_EQ(check(manager, "合言葉", "manager"), RIGHT);
    const std::string csv = "2027/1/1,元日\r\n";
    // Starts from a valid settings text and replaces the time zone alone, so a refusal can only be
    // about the zone. The parameter is a JSON value so that a number can be tried as well.
    const auto settings_in = [](const nlohmann::json& zone) {
        nlohmann::json settings = nlohmann::json::parse(settings_text(1));
        settings["time_zone"] = zone;
        return settings.dump();
    };
    struct Case {
        const char* what;
        GuardClient client;
        std::string line;
        std::string error;
    };
    const GuardClient stranger{1, 888, false, 7};
    const auto repeated = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) all += text;
        return all;
    };
    // Two cases depend on where the quoted part is cut. あ takes three bytes in UTF-8, and the
    // error keeps 13 of 14, so the cut falls inside the last one, whose remains become U+FFFD. For
    // the long zone name the opening quotation mark and 79 letters are kept, 80 characters in all,
    // so there is no closing mark.
    const std::vector<Case> cases = {
        {"a stranger's holidays", stranger, nlohmann::json{{"type", "save_holidays"}, {"text", csv}}.dump(), "no ticket"},
        {"the monitor's number claimed from another session", {2, 500}, nlohmann::json{{"type", "save_holidays"}, {"text", csv}}.dump(),
         "no ticket"},
        {"the manager's number claimed from another session", {2, 777, false, 5},
         nlohmann::json{{"type", "save_settings"}, {"text", settings_text(1)}}.dump(), "no ticket"},
        {"a path instead of content", manager, nlohmann::json{{"type", "save_holidays"}, {"path", "C:\\Users\\child\\all.csv"}}.dump(),
         "a path where the holiday file's content belongs"},
        {"a name with ..", manager, nlohmann::json{{"type", "save_holidays"}, {"text", csv}, {"name", "..\\..\\Windows\\x.csv"}}.dump(),
         "unexpected member: name"},
        {"no content", manager, R"({"type":"save_holidays"})", "no holiday text"},
        {"a member's name cut inside a character", manager,
         nlohmann::json{{"type", "save_holidays"}, {"text", csv}, {repeated("あ", 14), 1}}.dump(),
         "unexpected member: " + repeated("あ", 13) + "\uFFFD"},
        {"no dates", manager, nlohmann::json{{"type", "save_holidays"}, {"text", "名称\r\nいつでも,休み\r\n"}}.dump(),
         "not a holiday file: 有効な祝日データが見つかりませんでした。"},
        {"a holiday file larger than a request", manager,
         nlohmann::json{{"type", "save_holidays"}, {"text", std::string(GUARD_REQUEST_MAX_BYTES, '1')}}.dump(), "request too large"},
        {"a zone the system does not know", manager, nlohmann::json{{"type", "save_settings"}, {"text", settings_in("Mars Standard Time")}}.dump(),
         "not a time zone of the system: \"Mars Standard Time\""},
        {"a zone that is not a text", manager, nlohmann::json{{"type", "save_settings"}, {"text", settings_in(9)}}.dump(),
         "not a time zone of the system: 9"},
        {"a zone name past the folder's limits", manager,
         nlohmann::json{{"type", "save_settings"}, {"text", settings_in(std::string(SETTINGS_TIME_ZONE_BYTES + 1, 'T'))}}.dump(),
         "not a time zone of the system: \"" + std::string(79, 'T')},
    };
    for (const Case& c : cases) {
        system.now += 1.0;
        // The number of lines is taken before the request, so the check below covers exactly this
        // case.
        const std::size_t said = console.lines.size();
        const nlohmann::json reply = nlohmann::json::parse(requests.answer(c.client, c.line));
        EXPECT_EQ(reply["ok"], false) << c.what;
        EXPECT_EQ(reply["error"], c.error) << c.what;
        EXPECT_EQ(console.lines.size(), said + 1) << c.what << ": one line";
    }
    // Checked once after the loop, this covers all cases together: a single one that had been
    // carried out would leave something in the store or the records.
    EXPECT_FALSE(store.settings);
    EXPECT_FALSE(store.holidays);
    EXPECT_TRUE(recorded.empty());

    // The counterpart to the refused zones: the same helper with a known name is accepted, so the
    // refusals above were caused by the zone and not by the way the text was built.
    EXPECT_EQ(ask(manager, {{"type", "save_settings"}, {"text", settings_in("Eastern Standard Time")}}), R"({"ok":true})")
        << "a zone the system knows";
    EXPECT_EQ(ask(manager, {{"type", "save_settings"}, {"text", settings_text(1)}}), R"({"ok":true})") << "or none";
}

}  // namespace
}  // namespace kairon
