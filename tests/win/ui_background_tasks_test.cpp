/*
 * Checks that work given to UiBackgroundTasks runs on another thread while its completion runs on
 * the thread that pumps messages. The tests are that thread: nothing completes until they call
 * pump_until or pump_for. Variables written by the work are atomic; those written only by
 * completions or timers need no locking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ui/background_tasks.h"
#include "ui/ui_timers.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

TEST(UiBackgroundTasks, WorkRunsOnAnotherThreadAndItsCompletionOnTheLoopsThread) {
    UiBackgroundTasks tasks;
    const DWORD loop_thread = ::GetCurrentThreadId();
    std::atomic<DWORD> work_thread{0};
    DWORD done_thread = 0;
    tasks.run([&] { work_thread = ::GetCurrentThreadId(); }, [&] { done_thread = ::GetCurrentThreadId(); });
    // Still 1 even if the work has already ended, because a task counts until its completion has
    // run.
    EXPECT_EQ(tasks.running_count(), 1u);
    ASSERT_TRUE(test::pump_until([&] { return done_thread != 0; }));
    EXPECT_NE(work_thread.load(), loop_thread);
    EXPECT_EQ(done_thread, loop_thread);
    EXPECT_EQ(tasks.running_count(), 0u);
}

TEST(UiBackgroundTasks, TimersKeepFiringWhileTheWorkRuns) {
    UiBackgroundTasks tasks;
    UiTimers timers;
    std::atomic<bool> release{false};
    bool done = false;
    int ticks = 0;
    tasks.run([&] { while (!release) ::Sleep(5); }, [&] { done = true; });
    // A std::function, so that the lambda can name itself and start the next timer. The fifth tick
    // releases the work instead, so a loop blocked by the work would never get to done.
    std::function<void()> tick = [&] {
        if (++ticks == 5) release = true;
        else timers.start_timer(20, tick);
    };
    timers.start_timer(20, tick);
    ASSERT_TRUE(test::pump_until([&] { return done; }));
    EXPECT_EQ(ticks, 5) << "the loop ran its timers while the work was busy";
}

TEST(UiBackgroundTasks, AResultReachesTheCompletionAndAThrowingWorkStillCompletes) {
    UiBackgroundTasks tasks;
    std::string received;
    bool failed_done = false;
    // Tells a completion that never ran from one that ran with an empty value.
    std::string failed_value = "unset";
    run_in_background<std::string>(tasks, [] { return std::string("結果"); },
                                   [&](std::string value) { received = std::move(value); });
    // The exception must not escape the worker thread; the completion gets a default-constructed
    // string instead.
    run_in_background<std::string>(
        tasks, []() -> std::string { throw std::runtime_error("broken"); },
        [&](std::string value) {
            failed_value = std::move(value);
            failed_done = true;
        });
    // Waits for both, since the two tasks may finish in either order.
    ASSERT_TRUE(test::pump_until([&] { return !received.empty() && failed_done; }));
    EXPECT_EQ(received, "結果");
    EXPECT_EQ(failed_value, "");
}

TEST(UiBackgroundTasks, ACompletionDueAfterTheRunnerIsGoneIsDropped) {
    // Declared outside the block, because the lambdas may still use them once the runner is gone.
    bool done = false;
    std::atomic<bool> finished{false};
    {
        UiBackgroundTasks tasks;
        tasks.run([&] { ::Sleep(50); finished = true; }, [&] { done = true; });
    }
    ASSERT_TRUE(test::pump_until([&] { return finished.load(); }));
    // Gives a completion that was wrongly posted time to arrive before the check.
    test::pump_for(100);
    EXPECT_FALSE(done);
}

// The completion window can be found and posted to by any program on the desktop: what it posts
// completes nothing, not even a task whose id it guessed, while that task's work still runs; the
// real task still completes once its work is done.
TEST(UiBackgroundTasks, ACompletionMessageFromAnotherProgramIsIgnored) {
    UiBackgroundTasks tasks;
    bool done = false;
    std::atomic<bool> release{false};
    tasks.run([&] { while (!release) ::Sleep(5); }, [&] { done = true; });
    // A message-only window is not found by an ordinary search; it has to be looked up under
    // HWND_MESSAGE by its class name.
    const HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, L"KaironUiBackgroundTasks", nullptr);
    ASSERT_NE(window, nullptr);
    // Small numbers that could be real ids, then values that could pass for a pointer or an error,
    // each with two different wParam values.
    for (const LPARAM forged : {LPARAM{0}, LPARAM{1}, LPARAM{2}, LPARAM{0x12345678}, static_cast<LPARAM>(-1)}) {
        ::PostMessageW(window, WM_APP + 0x4B, 0, forged);
        ::PostMessageW(window, WM_APP + 0x4B, 0x1234, forged);
    }
    // The work is still held back here, so a completion now could only come from the forged
    // messages.
    test::pump_for(100);
    EXPECT_FALSE(done);
    release = true;
    ASSERT_TRUE(test::pump_until([&] { return done; }));
    EXPECT_EQ(tasks.running_count(), 0u);
}

}  // namespace
}  // namespace kairon::ui
