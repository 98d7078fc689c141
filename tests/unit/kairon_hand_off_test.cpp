// The restart that a manager opened by the countdown's unlock owes the monitor, through the gate,
// the timer, the save and the close.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

// These tests leave the fixture's guard as it is and work with the token file in the data folder,
// which a manager started from the unlock reads and uses up.
class HandOffTest : public KaironAppTest {
protected:
    std::filesystem::path token_file() const { return config_dir() / "ovix_unlock_auth.json"; }
    // The age is subtracted from the test clock, so an age of 119.9 writes a token issued 119.9
    // seconds ago without any waiting.
    void write_token(const std::string& token, double age_seconds) {
        std::filesystem::create_directories(config_dir());
        std::ofstream(token_file(), std::ios::binary) << format_token_file(token, clock_.unix_seconds() - age_seconds);
    }
    const std::string token_ = std::string(43, 'A');
};

TEST_F(HandOffTest, AFreshTokenSkipsTheGateAndIsUsedUp) {
    set_password("pw");
    // Just inside the allowed age: 119.9 seconds passes here, while 120.5 is refused in the next
    // test.
    write_token(token_, 119.9);
    KaironApp& app = start({"--from-ovix-unlock", "--unlock-token", token_});
    EXPECT_TRUE(app.trusted_ovix_unlock());
    EXPECT_TRUE(screen_.auth_messages.empty());
    EXPECT_EQ(screen_.builds.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(app.hand_off().has_restore_timer());
}

TEST_F(HandOffTest, AStaleOrWrongTokenAsksAndARefusalStartsTheMonitorAndEnds) {
    place_ovix();
    set_password("pw");
    // Each case breaks one condition only. The first file has the right token but is too old; the
    // second is one second old but holds another token than the command line.
    for (const auto& [token, age] : {std::pair<std::string, double>{token_, 120.5}, {std::string(43, 'B'), 1.0}}) {
        // Both rounds share one fixture, so the screen and the list of started programs are
        // emptied to keep the counts per round.
        screen_ = FakeKaironScreen();
        launcher_.started.clear();
        write_token(token, age);
        KaironApp& app = start({"--from-ovix-unlock", "--unlock-token", token_});
        EXPECT_FALSE(app.trusted_ovix_unlock());
        EXPECT_EQ(screen_.auth_messages.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(token_file())) << "a refused token is used up all the same";
        // No entry is queued, so the gate is refused. The manager settles its duty by starting the
        // monitor once before it ends, and nothing is owed afterwards.
        EXPECT_EQ(launcher_.started, std::vector<std::filesystem::path>{app_dir() / "Ovix.exe"});
        EXPECT_EQ(screen_.events.back(), "destroy");
        EXPECT_FALSE(app.hand_off().owes_restart());
        EXPECT_FALSE(app.hand_off().has_restore_timer());
    }
}

TEST_F(HandOffTest, TheTokenOptionWithoutTheSwitchIsIgnored) {
    // With the switch this token would be fresh and right. Without it the file is not even used
    // up, and no restart is owed.
    write_token(token_, 1.0);
    KaironApp& app = start({"--unlock-token", token_});
    EXPECT_FALSE(app.hand_off().owes_restart());
    EXPECT_TRUE(std::filesystem::exists(token_file()));
    EXPECT_FALSE(app.hand_off().has_restore_timer());
    EXPECT_EQ(timers_.pending_count(OVIX_UNLOCK_SETTINGS_GRACE_MS), 0u);
}

TEST_F(HandOffTest, LeftOpenForFiveMinutesTheManagerStartsTheMonitorOnce) {
    place_ovix();
    KaironApp& app = start({"--from-ovix-unlock"});
    EXPECT_TRUE(app.hand_off().has_restore_timer()) << "no password: no prompt, whatever the token";
    // One millisecond short of the grace period nothing may start; the next single millisecond
    // completes it.
    timers_.advance(OVIX_UNLOCK_SETTINGS_GRACE_MS - 1);
    EXPECT_TRUE(launcher_.started.empty());
    timers_.advance(1);
    EXPECT_EQ(launcher_.started.size(), 1u);
    EXPECT_EQ(console_.count("Starting Ovix.exe at: " + path_to_utf8(app_dir() / "Ovix.exe")), 1u);
    EXPECT_FALSE(app.hand_off().owes_restart());
    app.on_closing();
    EXPECT_EQ(launcher_.started.size(), 1u) << "the duty was done";
    EXPECT_EQ(screen_.destroyed, 1);
}

TEST_F(HandOffTest, AFailedRestoreLeavesTheDutyToTheClose) {
    // The monitor's program is deliberately not put in place, so the start made by the timer
    // fails.
    KaironApp& app = start({"--from-ovix-unlock"});
    timers_.advance(OVIX_UNLOCK_SETTINGS_GRACE_MS);
    ASSERT_NE(screen_.last("警告"), nullptr);
    EXPECT_EQ(screen_.last("警告")->text, "Ovix.exeが見つかりませんでした: " + path_to_utf8(app_dir() / "Ovix.exe"));
    EXPECT_TRUE(app.hand_off().owes_restart());
    EXPECT_FALSE(app.hand_off().has_restore_timer()) << "the timer is not armed again";
    // The program appears only now. The close tries again because the duty is still owed, and this
    // is the first start that counts.
    place_ovix();
    app.on_closing();
    EXPECT_EQ(launcher_.started.size(), 1u);
    EXPECT_EQ(screen_.destroyed, 1);
}

TEST_F(HandOffTest, ACancelledCloseStopsTheTimerButKeepsTheDuty) {
    place_ovix();
    KaironApp& app = start({"--from-ovix-unlock"});
    // An unsaved edit makes the close ask, and the queued answer calls the close off.
    app.settings().countdown_seconds.set("20");
    screen_.answers = {MessageResult::cancel};
    app.on_closing();
    EXPECT_FALSE(app.hand_off().has_restore_timer());
    EXPECT_EQ(screen_.destroyed, 0);
    // Twice the grace period passes without a start, so the timer was really stopped and not just
    // put off.
    timers_.advance(OVIX_UNLOCK_SETTINGS_GRACE_MS * 2);
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_TRUE(app.hand_off().owes_restart());
    // Declining to save lets the close go through, and the duty kept since the cancelled close is
    // done then.
    screen_.answers = {MessageResult::no};
    app.on_closing();
    EXPECT_EQ(launcher_.started.size(), 1u);
    EXPECT_EQ(screen_.destroyed, 1);
}

TEST_F(HandOffTest, ASaveWithoutEnabledRulesEndsTheDutyWithoutStartingTheMonitor) {
    place_ovix();
    KaironApp& app = start({"--from-ovix-unlock"});
    // The rule exists but is disabled, so the save succeeds and drops the duty, and the close that
    // follows starts nothing.
    add_rule(app, false);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    EXPECT_FALSE(app.hand_off().owes_restart());
    EXPECT_FALSE(app.hand_off().has_restore_timer());
    app.on_closing();
    EXPECT_TRUE(launcher_.started.empty());
}

TEST_F(HandOffTest, ASaveWhoseMonitorStartFailsKeepsTheDutyAndTheTimer) {
    KaironApp& app = start({"--from-ovix-unlock"});
    add_rule(app, true);
    // False does not mean that the settings were lost here: the file is written and the change
    // flag cleared, and only the start of the missing program failed. The duty and the timer stay,
    // so a later attempt is still possible.
    EXPECT_FALSE(app.save_settings_and_clear_flag());
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
    EXPECT_FALSE(app.changes().settings_changed());
    EXPECT_TRUE(app.hand_off().owes_restart());
    EXPECT_TRUE(app.hand_off().has_restore_timer());
    // One build comes from the start and one from the save.
    EXPECT_EQ(screen_.builds.size(), 2u) << "the window was rebuilt before the monitor was started";
}

}  // namespace
}  // namespace kairon::test
