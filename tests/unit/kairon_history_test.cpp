// The activity history as the manager writes it, and the "利用履歴" tab.
#include "history_view.h"
#include "kairon_app_fixture.h"
#include "sha256.h"

namespace kairon::test {
namespace {

class ManagerHistoryTest : public KaironAppTest {
protected:
    ManagerHistoryTest() { set_clock(clock_, HistoryTime{start_time, 9 * 60}); }

    // The events of the history, oldest first.
    std::vector<HistoryEvent> recorded() const {
        std::vector<HistoryEvent> events;
        for (const HistoryEntry& line : read_history(config_dir()).entries) events.insert(events.begin(), line.event);
        return events;
    }
    std::string history_bytes() const { return read_bytes(config_dir() / "history.jsonl"); }
    void write_history(const std::string& bytes) const {
        std::filesystem::create_directories(config_dir());
        std::ofstream(config_dir() / "history.jsonl", std::ios::binary) << bytes;
    }
};

TEST_F(ManagerHistoryTest, EachSaveRecordsTheEnabledRulesAndTheHashOfTheBytesWritten) {
    place_ovix();
    KaironApp& app = start();
    add_rule(app, true, "一");
    add_rule(app, false, "二");
    add_rule(app, true, "三");
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    const std::string first = read_bytes(settings_file());
    app.settings().rules[0]->active.set(false);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    const std::vector<HistoryEvent> expected{history::SettingsSaved{2, sha256(first)},
                                             history::SettingsSaved{1, sha256(read_bytes(settings_file()))}};
    EXPECT_EQ(recorded(), expected);

    HalfwayFailingSteps failing;
    file_steps_ = &failing;
    KaironApp& second = start();
    second.settings().action_type.set("shutdown");
    EXPECT_FALSE(second.save_settings_and_clear_flag());
    EXPECT_EQ(recorded(), expected) << "a failed save is no save";
}

TEST_F(ManagerHistoryTest, PasswordsSetChangedRemovedAndRefusedAreRecordedWithoutThemselves) {
    KaironApp& app = start();
    screen_.password_entries = {{"合言葉", "合言葉"}};
    app.password_change().show_password_change_dialog();
    screen_.typed_entries = {"違う", "合言葉"};
    screen_.password_entries = {{"新しい", "新しい"}};
    app.password_change().show_password_change_dialog();
    screen_.typed_entries = {"新しい"};
    screen_.password_entries = {{"", ""}};
    screen_.answers = {MessageResult::yes};
    app.password_change().show_password_change_dialog();
    ASSERT_EQ(passwords_.hash, "");

    // A registry that refuses the write: nothing changed, nothing recorded.
    passwords_.save_error = "Access is denied";
    screen_.password_entries = {{"pw", "pw"}};
    screen_.close_button_at_end = true;
    app.password_change().show_password_change_dialog();

    const std::vector<HistoryEvent> expected{history::PasswordSet{}, history::PasswordRefused{PasswordPlace::change},
                                             history::PasswordChanged{}, history::PasswordRemoved{}};
    EXPECT_EQ(recorded(), expected);
    for (const char* text : {"合言葉", "新しい", "違う", "pbkdf2"}) {
        EXPECT_EQ(history_bytes().find(text), std::string::npos) << text;
    }
}

TEST_F(ManagerHistoryTest, TheStartUpGateRecordsEachWrongEntryAndCtrlRecordsTheEmergencyStart) {
    set_password("合言葉");
    screen_.typed_entries = {"違う", "まだ違う", "合言葉"};
    start();
    const std::vector<HistoryEvent> refused(2, history::PasswordRefused{PasswordPlace::manager});
    EXPECT_EQ(recorded(), refused);

    app_.reset();
    keyboard_.control = true;
    screen_ = FakeKaironScreen{};
    screen_.typed_entries = {"合言葉"};
    start();
    ASSERT_EQ(recorded().size(), 3u);
    EXPECT_EQ(recorded().back(), HistoryEvent(history::EmergencyStart{}));
}

// The test countdown records the action asked of the system at its zero, with whether it was done.
TEST_F(ManagerHistoryTest, TheTestCountdownRecordsItsActionAtZero) {
    struct Case {
        std::string action;
        bool fails;
        std::vector<HistoryEvent> recorded;
    };
    // As the monitor does: done as the system is asked, and a failure after it.
    const Case cases[] = {
        {"sleep", false, {history::TestCountdown{HistoryAction::sleep, true}}},
        {"sleep", true, {history::TestCountdown{HistoryAction::sleep, true}, history::TestCountdown{HistoryAction::sleep, false}}},
        {"lock", false, {history::TestCountdown{HistoryAction::lock, true}}},
        {"hibernate", false, {}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(config_dir());
        actions_.sleep_error = c.fails ? ErrorText("The device is not ready.") : ErrorText();
        KaironApp& app = start();
        app.settings().countdown_seconds.set("2");
        app.settings().action_type.set(c.action);
        app.test_countdown().start_test_countdown();
        timers_.advance(1000);
        EXPECT_TRUE(recorded().empty()) << c.action << ": nothing before the zero";
        timers_.advance(1000);
        EXPECT_EQ(recorded(), c.recorded) << c.action << (c.fails ? " failing" : "");
    }
}

TEST_F(ManagerHistoryTest, TheTabShowsWhatTheHistoryHoldsEachTimeItIsShown) {
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-60), 9 * 60}, history::Extended{10}) +
                  "not an event\n" +
                  format_history_line(HistoryTime{start_time.plus_minutes(-30), 9 * 60},
                                      history::PasswordRefused{PasswordPlace::unlock}));
    KaironApp& app = start();
    HistoryTab& tab = app.history_tab();
    tab.show_history();
    EXPECT_EQ(screen_.history_refreshes, 1);
    const HistoryTabContent& content = tab.content();
    ASSERT_EQ(content.rows.size(), 3u);
    EXPECT_TRUE(content.rows[0].is_header);
    EXPECT_EQ(content.rows[0].text, "2026/12/15（火）");
    EXPECT_EQ(content.rows[1].time, "20:30");
    EXPECT_EQ(content.rows[1].text, "パスワードが違います（解除）");
    EXPECT_EQ(content.rows[1].style, HistoryLineStyle::error);
    EXPECT_EQ(content.rows[2].text, "10分延長しました");
    EXPECT_EQ(content.since, "履歴は 2026/12/15 から記録されています。");
    EXPECT_EQ(content.unreadable, "読み込めなかった行：1行");
    ASSERT_EQ(content.summary.size(), 5u);
    EXPECT_EQ(content.summary[1].text, "延長：1回（合計10分）");
    EXPECT_EQ(content.summary[2].text, "パスワードの誤り：1回");

    // A save since is there at the next showing.
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    tab.show_history();
    EXPECT_EQ(screen_.history_refreshes, 2);
    EXPECT_EQ(tab.content().rows.size(), 4u);
    EXPECT_EQ(tab.content().rows[1].text, "設定を保存しました（有効ルール0件）");
}

TEST_F(ManagerHistoryTest, TheExportWritesTheEntriesAsShownIntoTheChosenFile) {
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-5), 9 * 60}, history::MonitorStarted{}));
    KaironApp& app = start();
    HistoryTab& tab = app.history_tab();
    tab.show_history();
    tab.export_history();  // cancelled
    EXPECT_EQ(screen_.events.back(), "export dialog 利用履歴_20261215.csv");
    EXPECT_TRUE(screen_.shown.empty());

    screen_.export_file = path_to_utf8(scratch_.path() / "履歴.csv");
    tab.export_history();
    EXPECT_EQ(read_bytes(scratch_.path() / "履歴.csv"), history_csv(tab.entries()));
    EXPECT_EQ(read_bytes(scratch_.path() / "履歴.csv"),
              "\xEF\xBB\xBF日時,内容\r\n2026/12/15 20:55:00,監視を開始しました\r\n");
    ASSERT_NE(screen_.last("書き出し完了"), nullptr);
    EXPECT_EQ(screen_.last("書き出し完了")->text, "利用履歴を書き出しました。\n\n保存先: " + *screen_.export_file);

    // A folder in the way: the file cannot be written, and the person is told why.
    std::filesystem::create_directories(scratch_.path() / "folder.csv");
    screen_.export_file = path_to_utf8(scratch_.path() / "folder.csv");
    tab.export_history();
    const Shown* error = screen_.last("エラー");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, MessageKind::error);
    EXPECT_TRUE(error->text.starts_with("利用履歴の書き出しに失敗しました。\n\n保存先: " + *screen_.export_file + "\nエラー: "))
        << error->text;
    EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() / "folder.csv"));
}

TEST_F(ManagerHistoryTest, ClearingAsksWithNoAsTheDefaultThenEmptiesBothFiles) {
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-5), 9 * 60}, history::MonitorStarted{}));
    std::ofstream(config_dir() / "history.1.jsonl", std::ios::binary)
        << format_history_line(HistoryTime{start_time.plus_minutes(-600), 9 * 60}, history::MonitorStarted{});
    KaironApp& app = start();
    HistoryTab& tab = app.history_tab();
    tab.show_history();
    screen_.answers = {MessageResult::no};
    tab.clear_history();
    ASSERT_NE(screen_.last("履歴の消去"), nullptr);
    EXPECT_EQ(screen_.last("履歴の消去")->kind, MessageKind::yes_no_default_no);
    EXPECT_EQ(screen_.last("履歴の消去")->text, "利用履歴をすべて消去しますか？");
    EXPECT_EQ(recorded().size(), 2u);

    screen_.answers = {MessageResult::yes};
    tab.clear_history();
    EXPECT_EQ(recorded(), std::vector<HistoryEvent>{history::HistoryCleared{}});
    EXPECT_EQ(read_bytes(config_dir() / "history.1.jsonl"), "");
    EXPECT_EQ(tab.content().rows.size(), 2u) << "shown anew: the header and the clearing";
    EXPECT_EQ(tab.content().since, "履歴は 2026/12/15 から記録されています。");
    EXPECT_EQ(screen_.history_refreshes, 2);
}

// A manager in the unlock mode records it; the tab shows it in the error colour unless the
// monitor's unlock came just before, since a token written by hand skips the password.
TEST_F(ManagerHistoryTest, AnAcceptedUnlockTokenIsRecordedAndTheTabTellsWhetherAnUnlockCameFirst) {
    const std::string token(43, 'A');
    const auto start_unlocked = [&] {
        std::ofstream(config_dir() / "ovix_unlock_auth.json", std::ios::binary)
            << format_token_file(token, clock_.unix_seconds() - 1.0);
        return &start({"--from-ovix-unlock", "--unlock-token", token});
    };
    write_history(format_history_line(HistoryTime{start_time.plus_seconds(-5), 9 * 60}, history::Unlocked{}));
    KaironApp* app = start_unlocked();
    ASSERT_TRUE(app->trusted_ovix_unlock());
    EXPECT_EQ(recorded().back(), HistoryEvent(history::UnlockedManager{}));
    app->history_tab().show_history();
    EXPECT_EQ(app->history_tab().content().rows[1].text, "解除モードでKaironを起動しました");
    EXPECT_EQ(app->history_tab().content().rows[1].style, HistoryLineStyle::normal);

    app_.reset();
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-60), 9 * 60}, history::Unlocked{}));
    app = start_unlocked();
    app->history_tab().show_history();
    EXPECT_EQ(app->history_tab().content().rows[1].text, "解除なしでKaironが解除モードで起動されました");
    EXPECT_EQ(app->history_tab().content().rows[1].style, HistoryLineStyle::error);

    app_.reset();
    const std::size_t lines = recorded().size();
    start({"--from-ovix-unlock", "--unlock-token", token});  // the token is used up
    EXPECT_EQ(recorded().size(), lines) << "a refused token is no unlock mode";
}

// A history that cannot be appended to loses the monitor's lines without a sign: the tab tests it
// at each showing, and tells when its own last line could not be written.
TEST_F(ManagerHistoryTest, TheTabWarnsWhenTheHistoryCannotBeWrittenAndShowsTheNewestLine) {
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-90), 9 * 60}, history::MonitorStarted{}) +
                  format_history_line(HistoryTime{start_time.plus_minutes(-30), 9 * 60}, history::Extended{10}) +
                  format_history_line(HistoryTime{start_time.plus_minutes(-60), 9 * 60}, history::Unlocked{}));
    KaironApp& app = start();
    HistoryTab& tab = app.history_tab();
    tab.show_history();
    EXPECT_FALSE(tab.content().warning);
    EXPECT_EQ(tab.content().newest, "最新の記録：2026/12/15 20:00") << "the last line, whatever its time";

    std::filesystem::rename(config_dir() / "history.jsonl", config_dir() / "kept.jsonl");
    std::filesystem::create_directory(config_dir() / "history.jsonl");
    tab.show_history();
    EXPECT_EQ(tab.content().warning, "⚠ 履歴ファイルに書き込めません。記録が欠けている可能性があります。");
    EXPECT_FALSE(tab.content().newest);
    EXPECT_EQ(console_.count_starting_with("The history cannot be appended to: "), 1u);

    std::filesystem::remove(config_dir() / "history.jsonl");
    tab.show_history();
    EXPECT_FALSE(tab.content().warning);

    // The manager's own line is lost: the tab says so even where the check itself passes.
    history_storage_.append_error = "The disk is full.";
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    history_storage_.append_error.reset();
    tab.show_history();
    EXPECT_TRUE(tab.content().warning);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    tab.show_history();
    EXPECT_FALSE(tab.content().warning) << "its next line went in";
}

}  // namespace
}  // namespace kairon::test
