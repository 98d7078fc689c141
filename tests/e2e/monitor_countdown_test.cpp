/*
 * Runs the monitor with rules built around the present minute and checks when a countdown opens,
 * what its end does and how the rules last through a bad settings file. Locks are counted by the
 * lines in the monitor's output, and the count covers the whole run, so tests compare it with a
 * number or with an earlier count. Rule times have whole minutes while countdowns have seconds,
 * which is why the lengths chosen below matter.
 */
#include <set>

#include "monitor_fixture.h"

namespace e2e {
namespace {

using CountdownTest = MonitorTest;

TEST_F(CountdownTest, ASecondStartExitsAtOnceAndLeavesTheFirstRunning) {
    Process first = start_monitor();
    const HWND main_window = wait_until_running(first);
    ASSERT_NE(main_window, nullptr);
    EXPECT_FALSE(is_visible(main_window)) << "the monitor's main window stays hidden";
    EXPECT_TRUE(poll_until([&] { return std::filesystem::is_directory(config_dir()); }, 10s))
        << "the configuration folder is created at start";

    Process second = start_monitor();
    EXPECT_EQ(second.wait_exit(20s), std::optional<DWORD>(0));
    EXPECT_TRUE(first.running());
    // The main window is hidden, so the search must include windows that are not visible to mean
    // anything.
    EXPECT_EQ(find_window(L"KaironApp", second.pid(), nullptr, Visibility::any), nullptr);
}

TEST_F(CountdownTest, WithoutASettingsFileNoCountdownOpens) {
    Process monitor = start_monitor();
    ASSERT_NE(wait_until_running(monitor), nullptr);
    // Two check intervals and more.
    EXPECT_EQ(wait_for_window(countdown_title, 12s, monitor.pid()), nullptr);
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(monitor.output(), "") << "a missing settings file is silent";
}

TEST_F(CountdownTest, ARuleInForceCountsDownLocksAndCountsAgainWhileItHolds) {
    // Four seconds leave time to see 3, 2 and 1. The rule starts with the current minute, so its
    // three minutes leave at least about two: written at 10:00:50 it ends at 10:03, 130 seconds
    // later, enough for two countdowns.
    write_settings({rule_from_now(3)}, 4, "lock");
    Process monitor = start_monitor();
    // Looked for as often as the machine allows, and checked at first sight.
    HWND window = nullptr;
    ASSERT_TRUE(poll_until([&] { return (window = find_window(countdown_title, monitor.pid())) != nullptr; }, 20s, 0ms))
        << monitor.output();
    EXPECT_TRUE(is_topmost(window)) << "topmost from the moment it appears";
    EXPECT_NE(find_child_by_text(window, L"PCをロックまで残り:"), nullptr);
    for (const wchar_t* button : {L"10分延長", L"30分延長", L"1時間延長", L"解除"}) {
        EXPECT_NE(find_child_by_text(window, button), nullptr) << narrow(button);
    }
    const RECT frame = window_rect(window);
    EXPECT_EQ(frame.right - frame.left >= 500, true);

    // Read the digits as a person would watch them.
    std::set<int> seen;
    // The result is not used: the polling serves to collect the digits every 100 ms until the
    // first lock ends it.
    poll_until(
        [&] {
            if (const auto digits = countdown_digits(window)) {
                seen.insert(*digits);
                // The digit 3 is read several times during its second; the check for the file
                // keeps it to one picture.
                if (*digits == 3 && !std::filesystem::exists(screenshot_path(L"ovix_countdown.png")))
                    save_screenshot(window, screenshot_path(L"ovix_countdown.png"));
            }
            return monitor.count_occurrences("Executing LockWorkStation") > 0;
        },
        20s, 100ms);
    // The 4 is not asked for, as it may have passed before the reading began.
    EXPECT_TRUE(seen.contains(3) && seen.contains(2) && seen.contains(1)) << "digits counting down by one";
    EXPECT_TRUE(monitor.wait_for_output("Executing LockWorkStation", 1s)) << monitor.output();

    // The rule still holds: a new countdown opens, and its end locks again.
    EXPECT_TRUE(poll_until([&] { return find_window(countdown_title, monitor.pid()) != nullptr; }, 5s));
    EXPECT_TRUE(poll_until([&] { return monitor.count_occurrences("Executing LockWorkStation") >= 2; }, 20s))
        << monitor.output();
    EXPECT_EQ(monitor.count_occurrences("Action cancelled"), 0u);
}

TEST_F(CountdownTest, ARuleThatEndsDuringTheCountdownIsNotCarriedOut) {
    // The rule ends with the current minute; the countdown runs a few seconds past it.
    const LocalClock now = local_clock();
    // At 12:30:20 the rule runs until 12:31, 40 seconds away, and the countdown lasts 60 - 20 + 4
    // = 44 seconds. Since it opens after this line, it ends at least about 4 seconds after the
    // rule does.
    write_settings({rule_from_now(1)}, 60 - now.second + 4, "lock");
    Process monitor = start_monitor();
    ASSERT_NE(wait_for_window(countdown_title, 20s, monitor.pid()), nullptr) << monitor.output();
    EXPECT_TRUE(monitor.wait_for_output("Action cancelled: Rule is no longer satisfied at execution time.", 90s))
        << monitor.output();
    EXPECT_EQ(monitor.count_occurrences("Executing LockWorkStation"), 0u);
    EXPECT_TRUE(poll_until([&] { return find_window(countdown_title, monitor.pid()) == nullptr; }, 5s));
    EXPECT_TRUE(monitor.running()) << "checking goes on";
}

TEST_F(CountdownTest, ASettingsFileWithAByteOrderMarkIsReportedAndTheLastRulesStay) {
    write_settings({rule_from_now(3)}, 2, "lock");
    Process monitor = start_monitor();
    ASSERT_TRUE(monitor.wait_for_output("Executing LockWorkStation", 30s)) << monitor.output();

    // The file has no rules at all, so if the monitor accepted it despite the mark, the locks
    // would stop.
    write_settings({}, 2, "lock", "\xEF\xBB\xBF");
    ASSERT_TRUE(monitor.wait_for_output("Error loading settings: ", 30s)) << monitor.output();
    // Counted after the error is reported, so that only a lock made after the failed reading
    // satisfies the next check.
    const std::size_t locks = monitor.count_occurrences("Executing LockWorkStation");
    EXPECT_TRUE(poll_until([&] { return monitor.count_occurrences("Executing LockWorkStation") > locks; }, 20s))
        << "the rules read before stay in force\n"
        << monitor.output();
}

}  // namespace
}  // namespace e2e
