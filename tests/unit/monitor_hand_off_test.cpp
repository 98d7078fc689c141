// The monitor hand-off on its own: the owed restart as one state, and the monitor's start.
#include "monitor_hand_off.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "manager_fakes.h"
#include "paths.h"
#include "scratch_dir.h"

namespace kairon::test {
namespace {

// Passes the message boxes on to the fake screen, which keeps each message in `messages` and runs
// `while_message_open` while one is up.
class MessageRecorder : public MessageBoxes, public testing::FakeScreen {
public:
    MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override {
        return message(owner, kind, title, text);
    }
};

class MonitorHandOffTest : public ::testing::Test {
protected:
    // A second call destroys the earlier hand-off, so references to it end there. The fakes live
    // on with what they recorded, which is why a loop over cases clears the launcher's list
    // itself.
    MonitorHandOff& make(bool launched_from_ovix_unlock) {
        hand_off_.emplace(launched_from_ovix_unlock, scratch_.path() / "Ovix.exe",
                          MonitorHandOffServices{timers_, console_, messages_, launcher_, &autostart_});
        return *hand_off_;
    }
    // A start needs the file to exist. Tests of a failed start leave this call out and get the
    // warning, although the fake launcher reports no error.
    void place_ovix() const { std::ofstream(scratch_.path() / "Ovix.exe") << "MZ"; }

    ScratchDir scratch_;
    // Declared before the timers, which are built on it. The hand-off comes last, so it is
    // destroyed before the fakes it was given.
    FakeClock clock_{start_time};
    FakeTimers timers_{clock_};
    FakeConsole console_;
    MessageRecorder messages_;
    FakeLauncher launcher_;
    FakeAutostart autostart_;
    std::optional<MonitorHandOff> hand_off_;
};

TEST_F(MonitorHandOffTest, OnlyAnOwedRestartIsEverStartedAndOnlyOnce) {
    place_ovix();
    struct Case {
        const char* label;
        bool launched_from_ovix_unlock;
        bool settled_first;
        std::size_t starts;
    };
    const Case cases[] = {
        {"an ordinary start", false, false, 0},
        {"a hand-off", true, false, 1},
        {"a hand-off that a save let go", true, true, 0},
    };
    for (const Case& c : cases) {
        launcher_.started.clear();
        MonitorHandOff& hand_off = make(c.launched_from_ovix_unlock);
        if (c.settled_first) hand_off.settle();
        hand_off.schedule_ovix_unlock_restore_timer();
        EXPECT_EQ(hand_off.has_restore_timer(), c.starts > 0) << c.label;
        // Lets the timer fire before the close asks too. In the hand-off case the timer's start
        // ends the duty, so the call after it must not add a second one.
        timers_.advance(OVIX_UNLOCK_SETTINGS_GRACE_MS);
        hand_off.start_owed_monitor();
        EXPECT_EQ(launcher_.started.size(), c.starts) << c.label;
        EXPECT_FALSE(hand_off.owes_restart()) << c.label;
        EXPECT_FALSE(hand_off.has_restore_timer()) << c.label;
    }
}

// The timer leaves a failed start to the close, which starts the monitor whatever it gets; the
// duty then ends even when the start fails, since the manager ends with it.
TEST_F(MonitorHandOffTest, TheTimerKeepsAFailedDutyAndTheEndingManagerLetsItGo) {
    // With no Ovix.exe in place each try fails with one warning, so the number of messages counts
    // the tries.
    MonitorHandOff& hand_off = make(true);
    hand_off.schedule_ovix_unlock_restore_timer();
    timers_.advance(OVIX_UNLOCK_SETTINGS_GRACE_MS);
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].title, "警告");
    EXPECT_TRUE(hand_off.owes_restart());
    EXPECT_FALSE(hand_off.has_restore_timer());
    hand_off.start_owed_monitor();
    EXPECT_EQ(messages_.messages.size(), 2u) << "the close tried once more";
    EXPECT_FALSE(hand_off.owes_restart());
    hand_off.start_owed_monitor();
    EXPECT_EQ(messages_.messages.size(), 2u);
}

// A close request during the start's warning (its own loop) finds the duty already done.
TEST_F(MonitorHandOffTest, AStartIsNotRepeatedFromWithinItsOwnWarning) {
    MonitorHandOff& hand_off = make(true);
    // The flag keeps the handler from calling itself without end if the duty were still open
    // during the warning. One message in the end shows that the duty is dropped before the warning
    // appears.
    messages_.while_message_open = [&hand_off, closed = false](const testing::ShownMessage&) mutable {
        if (closed) return;
        closed = true;
        hand_off.start_owed_monitor();
    };
    hand_off.start_owed_monitor();
    EXPECT_EQ(messages_.messages.size(), 1u);
}

TEST_F(MonitorHandOffTest, TheStartedAndRegisteredFileIsOvixBesideTheManager) {
    place_ovix();
    // Nothing is owed here: a direct launch and the log-on registration work without a hand-off.
    MonitorHandOff& hand_off = make(false);
    EXPECT_TRUE(hand_off.launch_ovix_monitor());
    EXPECT_EQ(launcher_.started, std::vector<std::filesystem::path>{scratch_.path() / "Ovix.exe"});
    EXPECT_EQ(console_.count("Starting Ovix.exe at: " + path_to_utf8(scratch_.path() / "Ovix.exe")), 1u);
    EXPECT_FALSE(hand_off.check_autostart_registry());
    hand_off.apply_autostart_setting(true);
    EXPECT_TRUE(hand_off.check_autostart_registry());
    hand_off.apply_autostart_setting(false);
    EXPECT_FALSE(autostart_.value);
    EXPECT_TRUE(messages_.messages.empty());
}

}  // namespace
}  // namespace kairon::test
