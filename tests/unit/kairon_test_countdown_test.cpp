// The basic tab's test countdown.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

class TestCountdownTest : public KaironAppTest {
protected:
    testing::ShownCountdownWindow& window(std::size_t index = 0) { return *screen_.countdowns.countdowns.at(index); }
};

TEST_F(TestCountdownTest, ItCountsTheUnsavedSecondsDownAndCarriesOutTheChosenAction) {
    KaironApp& app = start();
    app.settings().countdown_seconds.set("3");
    app.settings().action_type.set("sleep");
    app.test_countdown().start_test_countdown();
    EXPECT_FALSE(screen_.main_window_visible);
    ASSERT_EQ(screen_.countdowns.countdowns.size(), 1u);
    EXPECT_TRUE(window().content.is_test);
    EXPECT_EQ(window().content.heading, "スリープまで残り:");
    EXPECT_TRUE(window().topmost);
    EXPECT_TRUE(app.test_countdown().is_countdown_active());
    timers_.advance(2999);
    EXPECT_EQ(window().digits, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(actions_.sleeps, 0);
    timers_.advance(1);
    EXPECT_EQ(window().digits.back(), "0");
    EXPECT_EQ(actions_.sleeps, 1) << "no rule is tested first";
    EXPECT_EQ(console_.count("Executing System Sleep"), 1u);
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(screen_.main_window_visible);
    EXPECT_FALSE(app.test_countdown().is_countdown_active());
    EXPECT_TRUE(screen_.shown.empty()) << "no message follows the end";
    EXPECT_TRUE(app.changes().settings_changed()) << "the edits made before stay unsaved";
}

TEST_F(TestCountdownTest, TheStopButtonEndsItWithoutActionOrPassword) {
    set_password("pw");
    screen_.typed_entries = {"pw"};
    KaironApp& app = start();
    screen_.auth_messages.clear();
    app.test_countdown().start_test_countdown();
    timers_.advance(2000);
    app.test_countdown().start_test_countdown();
    ASSERT_NE(screen_.last("警告"), nullptr);
    EXPECT_EQ(screen_.last("警告")->text, "既にカウントダウンが進行中です。");
    EXPECT_EQ(screen_.countdowns.countdowns.size(), 1u);
    app.on_closing();
    EXPECT_EQ(screen_.destroyed, 0) << "a close request during a test is ignored";

    window().press_stop();
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(screen_.main_window_visible);
    timers_.run_due();
    ASSERT_NE(screen_.last("中断"), nullptr);
    EXPECT_EQ(screen_.last("中断")->text, "カウントダウンを中止しました。");
    EXPECT_TRUE(screen_.auth_messages.empty());
    timers_.advance(20000);
    EXPECT_EQ(actions_.locks, 0);
    EXPECT_FALSE(app.test_countdown().is_countdown_active());
}

TEST_F(TestCountdownTest, ATimeSkipEndsItWithoutActionAndShowsTheWindowAgain) {
    KaironApp& app = start();
    clock_.jump_seconds(600);  // a test started long after the manager opened runs its full length
    app.test_countdown().start_test_countdown();
    timers_.advance(3000);
    EXPECT_TRUE(window().open);
    clock_.jump_seconds(120);
    timers_.advance(1000);
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(screen_.main_window_visible);
    EXPECT_EQ(actions_.locks, 0);
    EXPECT_EQ(console_.count_starting_with("Time skip detected during countdown: 121"), 1u) << console_.lines.back();
    EXPECT_FALSE(app.test_countdown().is_countdown_active());
}

TEST_F(TestCountdownTest, AnEmptyCountdownFieldStartsNothing) {
    KaironApp& app = start();
    app.settings().countdown_seconds.set("");
    app.test_countdown().start_test_countdown();
    EXPECT_TRUE(screen_.countdowns.countdowns.empty());
    EXPECT_TRUE(screen_.main_window_visible);
    ASSERT_NE(screen_.last("警告"), nullptr);
}

TEST_F(TestCountdownTest, WithoutTheLockFunctionTheErrorComesOverTheCountdownBeforeItEnds) {
    actions_.lock_bound = false;
    KaironApp& app = start();
    app.settings().countdown_seconds.set("1");
    app.test_countdown().start_test_countdown();
    timers_.advance(1000);
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "PCロック機能は利用できません。");
    EXPECT_NE(screen_.box_owners.back(), nullptr) << "owned by the countdown window";
    EXPECT_FALSE(app.test_countdown().is_countdown_active());
}

}  // namespace
}  // namespace kairon::test
