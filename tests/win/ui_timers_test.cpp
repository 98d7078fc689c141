/*
 * Runs real timers and message boxes on the test's own thread and records in captured locals what
 * fired. The callbacks are delivered by the message loop, so a test starts its timers first and
 * then turns a loop: the pump helpers, run_modal or the one inside a message box. The last two
 * block the caller, so their windows are closed from a timer started beforehand. A timer fires
 * once, and polling is done by callbacks that start themselves again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/label.h"
#include "ui/message_box.h"
#include "ui/ui_timers.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

TEST(UiTimers, AOneShotTimerFiresOnce) {
    UiTimers timers;
    int fired = 0;
    timers.start_timer(10, [&] { ++fired; });
    ASSERT_TRUE(test::pump_until([&] { return fired > 0; }));
    // A sentinel started later fires after any repetition would have come.
    bool sentinel = false;
    timers.start_timer(100, [&] { sentinel = true; });
    ASSERT_TRUE(test::pump_until([&] { return sentinel; }));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timers.pending_count(), 0u);
}

TEST(UiTimers, ACancelledTimerNeverFires) {
    UiTimers timers;
    bool cancelled_fired = false;
    bool sentinel = false;
    TimerId id = timers.start_timer(10, [&] { cancelled_fired = true; });
    timers.start_timer(80, [&] { sentinel = true; });
    timers.cancel_timer(id);
    ASSERT_TRUE(test::pump_until([&] { return sentinel; }));
    EXPECT_FALSE(cancelled_fired);
}

TEST(UiTimers, ATimerMayCancelItselfAndOthersAndStartNewOnes) {
    UiTimers timers;
    // Declared before the callback so that it can be captured by reference; the id is stored when
    // start_timer returns, before any message is pumped.
    TimerId own = 0;
    bool other_fired = false;
    bool restarted = false;
    int own_runs = 0;
    TimerId other = timers.start_timer(60, [&] { other_fired = true; });
    own = timers.start_timer(10, [&] {
        ++own_runs;
        timers.cancel_timer(own);    // already gone: nothing happens
        timers.cancel_timer(other);  // still pending: it never fires
        // Started at about 10 ms and due near 130 ms, after the other timer's 60 ms, so it also
        // proves that the cancelled one stayed silent.
        timers.start_timer(120, [&] { restarted = true; });
    });
    ASSERT_TRUE(test::pump_until([&] { return restarted; }));
    EXPECT_EQ(own_runs, 1);
    EXPECT_FALSE(other_fired);
    EXPECT_EQ(timers.pending_count(), 0u);
}

TEST(UiTimers, CancellingUnknownOrFiredIdsDoesNothing) {
    UiTimers timers;
    bool fired = false;
    TimerId id = timers.start_timer(1, [&] { fired = true; });
    ASSERT_TRUE(test::pump_until([&] { return fired; }));
    // Far from due, so it is still pending when the fired, unknown and zero ids are cancelled; a
    // count of 1 shows that none of them removed it.
    TimerId pending = timers.start_timer(60000, [] {});
    timers.cancel_timer(id);
    timers.cancel_timer(987654);
    timers.cancel_timer(0);
    EXPECT_EQ(timers.pending_count(), 1u);
    timers.cancel_timer(pending);
    EXPECT_EQ(timers.pending_count(), 0u);
}

TEST(UiTimers, TimersKeepFiringInsideRunModal) {
    UiTimers timers;
    Window dialog;
    ASSERT_TRUE(dialog.create({.title = L"modal timers", .client_size = {200, 100}}));
    int ticks_inside = 0;
    // A std::function, unlike an auto lambda, can name itself and so start itself again. The third
    // tick closes the dialog instead of rearming, which makes the count exactly 3.
    std::function<void()> tick = [&] {
        if (dialog.is_modal()) ++ticks_inside;
        if (ticks_inside >= 3) dialog.close();
        else timers.start_timer(20, tick);
    };
    timers.start_timer(20, tick);
    // run_modal would not return if the ticks failed to come, so this closes the dialog after ten
    // seconds.
    TimerId guard = timers.start_timer(10000, [&] { dialog.close(); });
    dialog.run_modal();
    timers.cancel_timer(guard);
    EXPECT_EQ(ticks_inside, 3);
    EXPECT_EQ(dialog.hwnd(), nullptr);
}

// The box is closed from a timer that finds it by its title, but only after another timer,
// started while the box was up, has fired.
TEST(UiTimers, TimersKeepFiringInsideAMessageBox) {
    UiTimers timers;
    Window owner;
    ASSERT_TRUE(owner.create({.title = L"owner", .client_size = {200, 100}}));
    owner.show();
    const wchar_t* title = L"確認テスト";
    bool box_seen = false;
    bool ticked_while_open = false;
    int polls = 0;
    std::function<void()> poll = [&] {
        HWND box = ::FindWindowW(L"#32770", title);
        if (box && !box_seen) {
            box_seen = true;
            timers.start_timer(50, [&] { ticked_while_open = ::FindWindowW(L"#32770", title) != nullptr; });
        }
        // ++polls runs only while the box is up and the inner timer has not fired. The 251st such
        // poll closes the box anyway, after about five seconds, so a failure shows in the checks
        // below and not as a hang.
        if (box && (ticked_while_open || ++polls > 250)) {
            ::PostMessageW(box, WM_COMMAND, IDYES, 0);
            return;
        }
        timers.start_timer(20, poll);
    };
    timers.start_timer(20, poll);
    MessageBoxResult result = ask_yes_no(owner.hwnd(), title, L"続けますか？");
    EXPECT_TRUE(box_seen);
    EXPECT_TRUE(ticked_while_open);
    EXPECT_EQ(result, MessageBoxResult::Yes);
}

// The box blocks its caller, so the poll looks every 20 ms until the title appears. It then posts
// the button's id as a command and does not start itself again.
TEST(UiMessageBox, InformationBoxReturnsOkWhenClosed) {
    UiTimers timers;
    const wchar_t* title = L"お知らせ";
    std::function<void()> poll = [&] {
        if (HWND box = ::FindWindowW(L"#32770", title)) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        else timers.start_timer(20, poll);
    };
    timers.start_timer(20, poll);
    EXPECT_EQ(show_information(nullptr, title, L"保存しました。"), MessageBoxResult::Ok);
}

TEST(UiMessageBox, YesNoCancelReportsCancel) {
    UiTimers timers;
    const wchar_t* title = L"保存の確認";
    std::function<void()> poll = [&] {
        if (HWND box = ::FindWindowW(L"#32770", title)) ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        else timers.start_timer(20, poll);
    };
    timers.start_timer(20, poll);
    EXPECT_EQ(ask_yes_no_cancel(nullptr, title, L"変更を保存しますか？"), MessageBoxResult::Cancel);
}

// The system refuses every timer, as it does when its resources are exhausted.
class RefusedTimers : public UiTimers {
protected:
    DWORD arm_system_timer(TimerId, int) override { return ERROR_NO_SYSTEM_RESOURCES; }
};

TEST(UiTimers, ATimerTheSystemRefusesIsReportedAndStillFiresOnTime) {
    RefusedTimers timers;
    std::vector<std::string> failures;
    timers.on_arm_failure = [&](const std::string& error) { failures.push_back(error); };
    std::vector<int> fired;
    const ULONGLONG started = ::GetTickCount64();
    ULONGLONG second_at = 0;
    timers.start_timer(50, [&] { fired.push_back(1); });
    const TimerId cancelled = timers.start_timer(60, [&] { fired.push_back(3); });
    timers.start_timer(150, [&] {
        fired.push_back(2);
        second_at = ::GetTickCount64();
    });
    timers.cancel_timer(cancelled);
    ASSERT_TRUE(test::pump_until([&] { return fired.size() >= 2; }));
    test::pump_for(100);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    // 100 lies between the two due times, 50 and 150 ms: it allows for a coarse clock and still
    // catches the second timer firing together with the first.
    EXPECT_GE(second_at - started, 100u) << "not long before it is due";
    // One report for each start_timer call, the later cancelled one included.
    EXPECT_EQ(failures.size(), 3u);
    EXPECT_EQ(timers.pending_count(), 0u);
}

TEST(UiTimers, ATimerMessageFromAnotherProgramFiresNothing) {
    UiTimers timers;
    bool fired = false;
    const TimerId id = timers.start_timer(10'000, [&] { fired = true; });
    const HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, L"KaironUiTimers", nullptr);
    ASSERT_NE(window, nullptr);
    // id + 1 is the neighbour of the one live id, whose own ten seconds are far longer than the
    // 100 ms pumped below.
    for (const WPARAM forged : {WPARAM{0}, WPARAM{id + 1}, WPARAM{0xFFFF}}) {
        ::PostMessageW(window, WM_TIMER, forged, 0);
        ::PostMessageW(window, WM_APP + 0x54, forged, 0);
    }
    test::pump_for(100);
    EXPECT_FALSE(fired);
    EXPECT_EQ(timers.pending_count(), 1u);
}

}  // namespace
}  // namespace kairon::ui
