// The basic tab's test countdown in the manager: it leaves the edits unsaved, a close request
// waits for it, and its stop asks for no password.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

class TestCountdownTest : public KaironAppTest {
protected:
    // at() throws when no countdown window has been opened, so a missing window fails the test
    // instead of reading past the end.
    testing::ShownCountdownWindow& window(std::size_t index = 0) { return *screen_.countdowns.countdowns.at(index); }
};

TEST_F(TestCountdownTest, ItCountsTheUnsavedSecondsDownAndLeavesThemUnsaved) {
    KaironApp& app = start();
    // Neither edit is saved. The countdown has to take them from the settings being edited: 3
    // seconds, then sleep.
    app.settings().countdown_seconds.set("3");
    app.settings().action_type.set("sleep");
    app.test_countdown().start_test_countdown();
    EXPECT_FALSE(screen_.main_window_visible);
    timers_.advance(3000);
    EXPECT_EQ(actions_.sleeps, 1);
    EXPECT_TRUE(screen_.main_window_visible);
    EXPECT_TRUE(screen_.shown.empty()) << "no message follows the end";
    EXPECT_TRUE(app.changes().settings_changed()) << "the edits made before stay unsaved";
}

TEST_F(TestCountdownTest, TheStopButtonEndsItWithoutActionOrPassword) {
    set_password("pw");
    screen_.typed_entries = {"pw"};
    KaironApp& app = start();
    // Drops the message of the start-up gate, so the check after the stop sees only what the
    // countdown itself asked.
    screen_.auth_messages.clear();
    app.test_countdown().start_test_countdown();
    timers_.advance(2000);
    app.on_closing();
    EXPECT_EQ(screen_.destroyed, 0) << "a close request during a test is ignored";

    window().press_stop();
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(screen_.main_window_visible);
    // Runs what the stop left due before the message is looked for.
    timers_.run_due();
    ASSERT_NE(screen_.last("中断"), nullptr);
    EXPECT_TRUE(screen_.auth_messages.empty());
    // A timer left over from the countdown would get its chance to lock within these 20 seconds.
    timers_.advance(20000);
    EXPECT_EQ(actions_.locks, 0);
    EXPECT_FALSE(app.test_countdown().is_countdown_active());
}

}  // namespace
}  // namespace kairon::test
