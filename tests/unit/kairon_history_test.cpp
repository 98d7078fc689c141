// The activity history as the manager writes it at its start-up and its saves, and as its tab
// reads the manager's own lines.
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

// The tab reads the lines of the manager's own writer: a save whose line is lost still saves, and
// the tab tells of the loss until the next line goes in.
TEST_F(ManagerHistoryTest, ASaveWhoseLineIsLostStillSavesAndTheTabSaysSo) {
    KaironApp& app = start();
    HistoryTab& tab = app.history_tab();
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
