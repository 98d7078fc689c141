// The basic tab's test countdown on its own, with a main window of its own: the count from the
// unsaved settings, the action at zero and its history line, the stop and the time skip.
#include "test_countdown.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history_support.h"
#include "manager_fakes.h"
#include "scratch_dir.h"

namespace kairon::test {
namespace {

// The main window that a test hides, with the countdown windows and the boxes shown meanwhile.
class MainWindowDuringTest : public TestCountdownScreen,
                             public CountdownScreen,
                             public MessageBoxes,
                             public testing::FakeScreen {
public:
    // Hiding and showing only flip a flag, which lets a test see whether the main window is back
    // after a countdown.
    void hide_main_window() override { visible = false; }
    void show_main_window() override { visible = true; }
    std::unique_ptr<CountdownWindow> create_countdown_window(const CountdownWindowContent& content,
                                                             const CountdownButtons& buttons) override {
        return open(content, buttons);
    }
    MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override {
        return message(owner, kind, title, text);
    }
    // Starts as shown, so a start that is refused must leave it true.
    bool visible = true;
};

// Builds a TestCountdown on fake clock, timers, console and system actions, so time moves only
// when a test moves it. The single window_ object stands for the main window, the countdown
// windows and the message boxes. Members are constructed in the order declared: clock_ and loop_
// must precede timers_, scratch_ must precede history_, which calls folder(), and test_ comes last
// because it is built from the others.
class TestCountdownAloneTest : public ::testing::Test {
protected:
    TestCountdownAloneTest() {
        // The constructor body runs after the members are built, so history_ was given this path
        // before the folder existed.
        std::filesystem::create_directories(folder());
        window_.loop = &loop_;
    }

    std::filesystem::path folder() const { return scratch_.path() / "Kairon"; }
    // at() throws when no such window has been opened, so a missing window fails the test instead
    // of reading outside the list.
    testing::ShownCountdownWindow& window(std::size_t index = 0) { return *window_.countdowns.at(index); }

    ScratchDir scratch_;
    FakeClock clock_{start_time};
    testing::FakeEventLoop loop_;
    FakeTimers timers_{clock_, &loop_};
    FakeConsole console_;
    testing::FakeSystemActions actions_;
    MainWindowDuringTest window_;
    HistoryWriter history_{folder(), clock_, console_};
    EditableSettings settings_;
    TestCountdown test_{settings_, TestCountdownServices{CountdownServices{clock_, timers_, console_, window_, loop_},
                                                         window_, window_, &actions_, history_}};
};

TEST_F(TestCountdownAloneTest, ItCountsTheUnsavedSecondsDownAndCarriesOutTheChosenAction) {
    // Settings are set as text, as in an edit field, and nothing saves them: the countdown has to
    // read these current values.
    settings_.countdown_seconds.set("3");
    settings_.action_type.set("sleep");
    test_.start_test_countdown();
    EXPECT_FALSE(window_.visible);
    ASSERT_EQ(window_.countdowns.size(), 1u);
    EXPECT_TRUE(window().content.is_test);
    EXPECT_EQ(window().content.heading, "スリープまで残り:");
    EXPECT_TRUE(window().topmost);
    EXPECT_TRUE(test_.is_countdown_active());
    // One millisecond short of three seconds. The digits 3, 2 and 1 appear at 0, 1000 and 2000 ms,
    // and the last millisecond brings both the 0 and the action.
    timers_.advance(2999);
    EXPECT_EQ(window().digits, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(actions_.sleeps, 0);
    timers_.advance(1);
    EXPECT_EQ(window().digits.back(), "0");
    EXPECT_EQ(actions_.sleeps, 1) << "no rule is tested first";
    EXPECT_EQ(console_.count("Executing System Sleep"), 1u);
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(window_.visible);
    EXPECT_FALSE(test_.is_countdown_active());
    EXPECT_TRUE(window_.messages.empty()) << "no message follows the end";
}

TEST_F(TestCountdownAloneTest, TheStopButtonEndsItWithoutActionAndASecondStartIsRefused) {
    // The settings keep their defaults here. The default action is the lock, which is why the
    // later checks look at locks.
    test_.start_test_countdown();
    timers_.advance(2000);
    // A start while one is running only warns: the number of windows stays at one and the first
    // countdown goes on until it is stopped.
    test_.start_test_countdown();
    ASSERT_NE(window_.last("警告"), nullptr);
    EXPECT_EQ(window_.last("警告")->text, "既にカウントダウンが進行中です。");
    EXPECT_EQ(window_.countdowns.size(), 1u);

    window().press_stop();
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(window_.visible);
    // Runs whatever is due without moving the time on; the message about the stop is looked for
    // only after this.
    timers_.run_due();
    ASSERT_NE(window_.last("中断"), nullptr);
    EXPECT_EQ(window_.last("中断")->text, "カウントダウンを中止しました。");
    // Lets plenty of time pass after the stop, so that a tick left behind would show up as a lock.
    timers_.advance(20000);
    EXPECT_EQ(actions_.locks, 0);
    EXPECT_FALSE(test_.is_countdown_active());
}

TEST_F(TestCountdownAloneTest, ATimeSkipEndsItWithoutActionAndShowsTheWindowAgain) {
    clock_.jump_seconds(600);  // a test started long after the manager opened runs its full length
    test_.start_test_countdown();
    timers_.advance(3000);
    EXPECT_TRUE(window().open);
    // The clock leaps while the timers stand still, as when a PC wakes from sleep. With the second
    // advanced next, 120 + 1 gives the 121 in the console line.
    clock_.jump_seconds(120);
    timers_.advance(1000);
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(window_.visible);
    EXPECT_EQ(actions_.locks, 0);
    EXPECT_EQ(console_.count_starting_with("Time skip detected during countdown: 121"), 1u) << console_.lines.back();
    EXPECT_FALSE(test_.is_countdown_active());
}

TEST_F(TestCountdownAloneTest, AnEmptyCountdownFieldStartsNothing) {
    settings_.countdown_seconds.set("");
    test_.start_test_countdown();
    EXPECT_TRUE(window_.countdowns.empty());
    // The field is refused before the main window is hidden, so there is nothing to restore.
    EXPECT_TRUE(window_.visible);
    ASSERT_NE(window_.last("警告"), nullptr);
}

TEST_F(TestCountdownAloneTest, WithoutTheLockFunctionTheErrorComesOverTheCountdownBeforeItEnds) {
    // Makes the lock unavailable. The action is not set, so the default one runs into this at
    // zero.
    actions_.lock_bound = false;
    settings_.countdown_seconds.set("1");
    test_.start_test_countdown();
    timers_.advance(1000);
    ASSERT_NE(window_.last("エラー"), nullptr);
    EXPECT_EQ(window_.last("エラー")->text, "PCロック機能は利用できません。");
    // Only the presence of an owner is checked, without following the pointer, since the countdown
    // window may be closed by now.
    EXPECT_NE(window_.messages.back().owner, nullptr) << "owned by the countdown window";
    EXPECT_FALSE(test_.is_countdown_active());
}

// The action asked of the system at zero is recorded, with whether it was done.
TEST_F(TestCountdownAloneTest, TheTestCountdownRecordsItsActionAtZero) {
    struct Case {
        std::string action;
        bool fails;
        // The events expected in the history, in the order written; an empty list means that
        // nothing is recorded.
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
        // One fixture serves every case, so the folder is emptied to let each case read only its
        // own events. The same history_ object goes on writing to the new folder.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        // Set in each round, to an empty text where the case succeeds, so that the failure of the
        // second case does not carry over into the later ones.
        actions_.sleep_error = c.fails ? ErrorText("The device is not ready.") : ErrorText();
        settings_.countdown_seconds.set("2");
        settings_.action_type.set(c.action);
        test_.start_test_countdown();
        // Half of the two seconds. An event written at the start or on a tick would already be
        // seen here.
        timers_.advance(1000);
        EXPECT_TRUE(recorded_events(folder()).empty()) << c.action << ": nothing before the zero";
        timers_.advance(1000);
        // Compares the whole list, so extra events fail too. A failing sleep leaves two entries,
        // first true and then false, while hibernate leaves none.
        EXPECT_EQ(recorded_events(folder()), c.recorded) << c.action << (c.fails ? " failing" : "");
    }
}

}  // namespace
}  // namespace kairon::test
