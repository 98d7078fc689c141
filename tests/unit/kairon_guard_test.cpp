// The manager of the protected mode: its gate asks the guard, which alone knows the password; the
// unlock's token is the guard's to accept, never a file; where the per-user manager would start
// the monitor it tells the guard that it is done.
#include <nlohmann/json.hpp>

#include "guard_auth.h"
#include "guard_manager_ports.h"
#include "history_file.h"
#include "settings.h"
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

// The guard as the manager meets it: an entry is right when it is "合言葉"; a token is accepted
// when it is `good_token`.
class FakeGuard : public GuardChannel {
public:
    // The parsed line is stored before anything else, so a request shows up in `requests` even
    // when the call then fails. After that `error` wins over every reply, the two password and
    // token types are worked out from their fields, `replies` is looked up, and a plain ok is the
    // fallback. An entry in `replies` for "check_password" or "redeem_token" therefore has no
    // effect. A line that is not JSON makes the parse throw and fails the test.
    Expected<std::string> request(const std::string& line, int) override {
        requests.push_back(nlohmann::json::parse(line));
        if (error) return Expected<std::string>::failure(*error);
        const nlohmann::json& request = requests.back();
        if (request["type"] == "check_password") {
            return nlohmann::json{{"ok", true}, {"right", request["password"] == "合言葉"}}.dump();
        }
        if (request["type"] == "redeem_token") {
            return nlohmann::json{{"ok", true}, {"accepted", request["token"] == good_token}}.dump();
        }
        if (const auto reply = replies.find(request["type"]); reply != replies.end()) return reply->second;
        return std::string(R"({"ok":true})");
    }
    std::vector<nlohmann::json> requests;
    std::string good_token = std::string(43, 'G');
    std::map<std::string, std::string> replies;  // by type, in place of {"ok":true}
    // Empty means the guard can be reached. Once set it fails each later request until a test
    // resets it.
    ErrorText error;
};

// Swaps the fixture's guard for the fake before any manager is started. `fake_` has its
// initializer run before the constructor body, so the pointer handed over is never null, and the
// tests keep it to read the requests and to set replies.
class ProtectedManagerTest : public KaironAppTest {
protected:
    ProtectedManagerTest() { guard_ = fake_; }
    // Past the gate with the guard's password.
    KaironApp& open() {
        // One right entry is queued for the gate. What the gate sent and showed is then wiped, so
        // in a test that uses open() the first recorded request is the first one made after the
        // start.
        screen_.typed_entries = {"合言葉"};
        KaironApp& app = start();
        fake_->requests.clear();
        screen_.auth_messages.clear();
        return app;
    }
    // Reads back the events found in the manager's own data folder. The fake guard writes no
    // history, so an event that is absent here was not recorded by the manager either.
    std::vector<std::string> local_history() const {
        std::vector<std::string> names;
        for (const HistoryEntry& entry : read_history(config_dir()).entries) names.emplace_back(history_event_name(entry.event));
        return names;
    }
    std::shared_ptr<FakeGuard> fake_ = std::make_shared<FakeGuard>();
};

TEST_F(ProtectedManagerTest, TheGateAsksTheGuardNotAPasswordOfItsOwn) {
    set_password("別の");  // a per-user value left behind: not the protected password
    // The first entry is refused and the second accepted, which gives two requests but one built
    // window. The leftover per-user password matches neither entry, so it cannot be what opened
    // the gate.
    screen_.typed_entries = {"違う", "合言葉"};
    start();
    EXPECT_EQ(screen_.builds.size(), 1u);
    ASSERT_EQ(fake_->requests.size(), 2u);
    EXPECT_EQ(fake_->requests[0], (nlohmann::json{{"type", "check_password"}, {"password", "違う"}, {"where", "manager"}}));
    // Two entries were typed, yet the message list holds a single startup message.
    EXPECT_EQ(screen_.auth_messages, std::vector<std::string>{STARTUP_AUTH_MESSAGE});
}

TEST_F(ProtectedManagerTest, NoRightPasswordOrNoGuardEndsTheManager) {
    // The reachable round fails on a wrong entry. The unreachable round types the right one, so
    // there only the missing guard can end the manager. The order matters: `error` is not reset,
    // so a reachable round placed second would fail for the wrong reason.
    for (const bool reachable : {true, false}) {
        screen_ = FakeKaironScreen();
        if (!reachable) fake_->error = "The system cannot find the file specified.";
        screen_.typed_entries = {"合言葉"};
        if (reachable) screen_.typed_entries = {"違う"};
        start();
        EXPECT_TRUE(screen_.builds.empty()) << reachable;
        EXPECT_EQ(screen_.events.back(), "destroy") << reachable;
    }
}

TEST_F(ProtectedManagerTest, OnlyTheGuardsTokenOpensTheManagerAndATokenFileIsIgnored) {
    // A token file written by hand, as the per-user manager would take it.
    std::filesystem::create_directories(config_dir());
    const std::string forged(43, 'F');
    // The file holds the same token as the command line and the current time, so neither a
    // mismatch nor its age can explain the refusal. The fake refuses it because 43 times 'F' is
    // not `good_token`, 43 times 'G'.
    std::ofstream(config_dir() / "ovix_unlock_auth.json", std::ios::binary) << format_token_file(forged, clock_.unix_seconds());
    KaironApp& refused = start({"--from-ovix-unlock", "--unlock-token", forged});
    EXPECT_FALSE(refused.trusted_ovix_unlock());
    EXPECT_EQ(screen_.auth_messages.size(), 1u) << "the gate asks";
    EXPECT_TRUE(screen_.builds.empty());

    // The same fixture starts a second manager, so the screen and the requests of the refused one
    // are dropped before counting.
    screen_ = FakeKaironScreen();
    fake_->requests.clear();
    KaironApp& app = start({"--from-ovix-unlock", "--unlock-token", fake_->good_token});
    EXPECT_TRUE(app.trusted_ovix_unlock());
    EXPECT_TRUE(app.history_tab().may_clear()) << "the token gave the ticket";
    EXPECT_TRUE(screen_.auth_messages.empty());
    EXPECT_EQ(screen_.builds.size(), 1u);
    // The token goes to the guard as the very first request. `at` throws on an empty list, where
    // `[0]` would be undefined.
    EXPECT_EQ(fake_->requests.at(0), (nlohmann::json{{"type", "redeem_token"}, {"token", fake_->good_token}}));
}

TEST(GuardMonitorResumeTest, TheManagerTellsTheGuardItIsDoneInsteadOfStartingTheMonitor) {
    auto guard = std::make_shared<FakeGuard>();
    GuardMonitorResume resume(guard);
    // An empty result means success. The path and arguments given here do not reach the guard: the
    // request checked below carries its type and nothing else.
    EXPECT_EQ(resume.start_detached("C:\\Program Files\\Kairon\\Ovix.exe", {}), std::nullopt);
    ASSERT_EQ(guard->requests.size(), 1u);
    EXPECT_EQ(guard->requests[0], (nlohmann::json{{"type", "manager_done"}}));
    guard->error = "Access is denied.";
    // A guard that cannot be reached comes back as an error text. Only its beginning is compared,
    // which leaves the rest of the wording free.
    const ErrorText failed = resume.start_detached("Ovix.exe", {});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with(GUARD_UNREACHABLE_TEXT));
}

TEST_F(ProtectedManagerTest, TheSaveGoesToTheGuardWhichWritesAndRecordsIt) {
    place_ovix();
    KaironApp& app = open();
    add_rule(app, true);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    ASSERT_FALSE(fake_->requests.empty());
    // This is a reference into the fake's vector, so nothing below may send another request: a
    // push_back can move the elements and leave it dangling. The save is at the front because
    // open() emptied the list.
    const nlohmann::json& save = fake_->requests.front();
    EXPECT_EQ(save["type"], "save_settings");
    MonitorSettings saved;
    // The text sent is read back through the settings loader, so the test checks what the guard
    // would be able to load and does not depend on the exact bytes.
    EXPECT_EQ(apply_monitor_settings_bytes(save["text"].get<std::string>(), saved).status, LoadStatus::loaded);
    EXPECT_EQ(saved.active_rules_data.size(), 1u);
    EXPECT_EQ(saved.time_zone, "Tokyo Standard Time") << "the zone the rules were saved in";
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "the guard writes the file";
    EXPECT_EQ(std::ranges::count(local_history(), "settings_saved"), 0) << "the guard records the save";
    EXPECT_FALSE(app.changes().settings_changed());
}

TEST_F(ProtectedManagerTest, ASaveTheGuardRefusesIsAFailedSaveAndTheEditsStay) {
    KaironApp& app = open();
    add_rule(app, true);
    // The flag is set by hand, so the check that it is still set after the refusal depends on the
    // save alone.
    app.changes().set_changed();
    // Here the guard answers but says no. The "error" value of the reply ends up at the tail of
    // the message shown to the user.
    fake_->replies["save_settings"] = R"({"ok":false,"error":"no ticket"})";
    EXPECT_FALSE(app.save_settings_and_clear_flag());
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "設定の保存に失敗しました: Kairon 保護サービスが受け付けませんでした: no ticket");
    EXPECT_TRUE(app.changes().settings_changed());

    // The canned refusal is still in `replies`, but `error` is tested first, so this save meets a
    // broken connection and gets the other message, with the channel's own text in brackets.
    fake_->error = "The pipe has been ended.";
    EXPECT_FALSE(app.save_settings_and_clear_flag());
    EXPECT_EQ(screen_.last("エラー")->text, "設定の保存に失敗しました: Kairon 保護サービスに接続できません。（The pipe has been ended.）");
}

TEST_F(ProtectedManagerTest, ThePasswordChangeAsksTheGuardForTheCurrentOneAndRecordsNothingItself) {
    // The stored value is the marker that GuardPasswordStore returns in place of a real hash,
    // which sends the check of the current password to the guard.
    passwords_.hash = GUARD_HELD_PASSWORD;
    KaironApp& app = open();
    screen_.typed_entries = {"違う"};
    app.password_change().show_password_change_dialog();
    EXPECT_EQ(screen_.password_dialogs, 0);
    ASSERT_FALSE(fake_->requests.empty());
    // The "where" field is "change" here and "manager" at the gate, so the guard can tell the two
    // kinds of entry apart.
    EXPECT_EQ(fake_->requests.back(), (nlohmann::json{{"type", "check_password"}, {"password", "違う"}, {"where", "change"}}));

    screen_.typed_entries = {"合言葉"};
    // The new password and its repetition, given as one pair for one showing of the dialog.
    screen_.password_entries = {{"新しい", "新しい"}};
    app.password_change().show_password_change_dialog();
    EXPECT_EQ(screen_.password_dialogs, 1);
    // The new hash is verified against the password and not compared with a fixed string. In this
    // fixture it lands in `passwords_`; the sending to the guard is covered by
    // GuardPasswordStoreTest.
    EXPECT_TRUE(verify_password("新しい", passwords_.hash, crypto_)) << "the store hands it to the guard";
    EXPECT_TRUE(local_history().empty() || std::ranges::count(local_history(), "password_changed") == 0);
    EXPECT_EQ(std::ranges::count(local_history(), "password_refused"), 0) << "the guard records the wrong entry";
}

TEST_F(ProtectedManagerTest, TheHistoryIsClearedByTheGuard) {
    KaironApp& app = open();
    // The clearing asks for confirmation first, and each call uses up one queued answer, which is
    // why the second attempt queues its own.
    screen_.answers = {MessageResult::yes};
    app.history_tab().clear_history();
    ASSERT_FALSE(fake_->requests.empty());
    EXPECT_EQ(fake_->requests.back(), (nlohmann::json{{"type", "clear_history"}}));
    fake_->replies["clear_history"] = R"({"ok":false,"error":"no ticket"})";
    screen_.answers = {MessageResult::yes};
    app.history_tab().clear_history();
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "利用履歴の消去に失敗しました。\nエラー: Kairon 保護サービスが受け付けませんでした: no ticket");
}

// "参照" in protected mode: the manager reads the chosen file with the strict reader and hands
// its text to the guard, which writes the data folder's file; the setting names that copy.
TEST_F(ProtectedManagerTest, AChosenHolidayFileIsCopiedInByTheGuard) {
    KaironApp& app = open();
    const std::filesystem::path chosen = scratch_.path() / "mine.csv";
    std::ofstream(chosen, std::ios::binary) << "2027/1/1,元日\r\n2027/1/11,成人の日\r\n";
    // The choice stays in force for all three selections in this test; only the guard's reply and
    // the content of the file change between them.
    screen_.chosen_file = chosen.string();
    // The guard writes the file as it would.
    std::filesystem::create_directories(config_dir());
    // The fake only answers, so the test puts the copy in place itself. It has to exist before the
    // selection, because afterwards the tab holds the two days and names this path. Unlike the
    // chosen file it begins with a byte order mark.
    std::ofstream(config_dir() / "syukujitsu.csv", std::ios::binary) << "\xEF\xBB\xBF" "2027/1/1,元日\r\n2027/1/11,成人の日\r\n";
    fake_->replies["save_holidays"] = R"({"ok":true,"days":2})";
    app.holiday_tab().select_holiday_file();
    ASSERT_FALSE(fake_->requests.empty());
    EXPECT_EQ(fake_->requests.back(), (nlohmann::json{{"type", "save_holidays"}, {"text", "2027/1/1,元日\r\n2027/1/11,成人の日\r\n"}}))
        << "the content, never the path";
    EXPECT_EQ(app.settings().holiday_file.get(), path_to_utf8(config_dir() / "syukujitsu.csv")) << "the setting names the copy";
    EXPECT_EQ(app.holiday_tab().holidays().size(), 2u);
    EXPECT_EQ(app.holiday_tab().holiday_path(), config_dir() / "syukujitsu.csv");
    EXPECT_EQ(std::ranges::count(local_history(), "holiday_updated"), 0) << "the guard records it";

    // A refusal is shown with the reader's reason and changes nothing.
    app.settings().holiday_file.set("C:\\elsewhere.csv");
    // The setting was just given a third path, neither the chosen file nor the copy, so any write
    // to it during the refused selection would show.
    fake_->replies["save_holidays"] = R"({"ok":false,"error":"not a holiday file: 有効な祝日データが見つかりませんでした。"})";
    app.holiday_tab().select_holiday_file();
    ASSERT_NE(screen_.last("読み込みエラー"), nullptr);
    EXPECT_EQ(screen_.last("読み込みエラー")->text,
              "祝日ファイルの読み込み中にエラーが発生しました。\nファイル形式を確認してください。\nエラー: "
              "Kairon 保護サービスが受け付けませんでした: not a holiday file: 有効な祝日データが見つかりませんでした。");
    EXPECT_EQ(app.settings().holiday_file.get(), "C:\\elsewhere.csv");

    // A file the manager's own reader refuses never reaches the guard.
    std::ofstream(chosen, std::ios::binary | std::ios::trunc) << "名称だけ\r\n";
    // The earlier selections left their requests behind, and without this the emptiness check
    // could not pass.
    fake_->requests.clear();
    app.holiday_tab().select_holiday_file();
    EXPECT_TRUE(fake_->requests.empty());
    EXPECT_EQ(app.settings().holiday_file.get(), "C:\\elsewhere.csv");
}

// The clearing is the guard's, for a manager with its ticket: without one the tab clears nothing
// and asks nothing.
TEST_F(ProtectedManagerTest, WithoutTheTicketTheHistoryIsNotCleared) {
    KaironApp& app = open();
    EXPECT_TRUE(app.history_tab().may_clear()) << "the password at the start gave the ticket";

    // A second tab is built by hand with its own two callbacks, so the ticket can be switched on
    // and off. The callbacks capture the locals by reference, which is why `ticket` and `clears`
    // are declared before the tab and outlive it.
    HistoryWriter writer(config_dir(), clock_, console_);
    bool ticket = false;
    int clears = 0;
    HistoryTabServices services{clock_, console_, screen_, history_storage_, *file_steps_};
    services.clear = [&] {
        ++clears;
        return ErrorText{};
    };
    services.holds_ticket = [&] { return ticket; };
    HistoryTab tab(config_dir(), writer, services);
    // One answer serves both calls. It is still queued after the first, which shows that no
    // question was asked, and the second call then consumes it.
    screen_.answers = {MessageResult::yes};
    EXPECT_FALSE(tab.may_clear());
    tab.clear_history();
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(screen_.answers.size(), 1u) << "no question";
    // The same tab now clears, so the ticket is asked for at the time of use and not remembered
    // from construction.
    ticket = true;
    tab.clear_history();
    EXPECT_EQ(clears, 1);
}

TEST(GuardPasswordStoreTest, ThePasswordIsTheGuardsToKeep) {
    auto guard = std::make_shared<FakeGuard>();
    GuardPasswordStore store(guard);
    EXPECT_EQ(store.load_password_hash(), GUARD_HELD_PASSWORD);
    // The hash travels unchanged in the "hash" field, and an accepted save returns no error.
    EXPECT_EQ(store.save_password_hash("pbkdf2-sha256$1$00$00"), std::nullopt);
    EXPECT_EQ(guard->requests.back(), (nlohmann::json{{"type", "set_password"}, {"hash", "pbkdf2-sha256$1$00$00"}}));
    guard->replies["set_password"] = R"({"ok":false,"error":"the protected mode keeps a password"})";
    // A refusal is returned to the caller as an error text, the fixed sentence followed by the
    // guard's own reason.
    EXPECT_EQ(store.save_password_hash(""), "Kairon 保護サービスが受け付けませんでした: the protected mode keeps a password");
}

}  // namespace
}  // namespace kairon::test
