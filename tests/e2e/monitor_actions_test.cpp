/*
 * Checks that a rule in force ends in the action named in the settings, here sleep and shutdown,
 * and that a failing shutdown does not stop the monitor. Each test writes a rule that covers the
 * present minute with a countdown of one second, starts the monitor and follows its output. For
 * shutdown a recorder stands in as shutdown.exe; environment variables give it its log file and,
 * for a failure, its exit code.
 */
#include "monitor_fixture.h"

namespace e2e {
namespace {

using ActionsTest = MonitorTest;

TEST_F(ActionsTest, SleepIsRequestedDirectly) {
    write_settings({rule_from_now(3)}, 1, "sleep");
    Process monitor = start_monitor();
    ASSERT_TRUE(monitor.wait_for_output("Executing System Sleep", 30s)) << monitor.output();
    EXPECT_EQ(wait_for_message_box(L"エラー", 2s, monitor.pid()), nullptr) << "Wine's suspend succeeds and does nothing";
}

TEST_F(ActionsTest, ShutdownRunsTheSystemsShutdownProgram) {
    const std::filesystem::path log = app_data_ / L"shutdown-log.txt";
    // Declared before the monitor's process object, and so destroyed after it.
    PlantedSystemTool planted(env(L"KAIRON_RECORDER_EXE"), L"shutdown.exe");
    write_settings({rule_from_now(3)}, 1, "shutdown");
    Process monitor = start_monitor({{L"KAIRON_RECORDER_LOG", log.wstring()}});
    ASSERT_TRUE(monitor.wait_for_output("Executing System Shutdown", 30s)) << monitor.output();
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(log); }, 10s));
    // Only the first line is compared, because the rule still holds and further countdowns may add
    // more runs to the log.
    EXPECT_EQ(read_file(log).substr(0, read_file(log).find('\n')), R"(["/s","/t","0","/f"])");
}

std::size_t visible_boxes(const std::wstring& title, DWORD pid) {
    struct Search {
        const std::wstring& title;
        DWORD pid;
        std::size_t found;
    } search{title, pid, 0};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner_pid = 0;
            GetWindowThreadProcessId(window, &owner_pid);
            // #32770 is the window class of system dialogs, message boxes among them. The process
            // id keeps out boxes of other programs with the same title.
            if (owner_pid == s->pid && IsWindowVisible(window) && class_name(window) == L"#32770" &&
                window_text(window) == s->title) {
                ++s->found;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Nobody answers the error: the next countdowns and shutdowns go on behind it, and later failures
// put no second box on top of it.
TEST_F(ActionsTest, AFailedShutdownIsShownAndHoldsUpNothing) {
    const std::filesystem::path log = app_data_ / L"shutdown-log.txt";
    PlantedSystemTool planted(env(L"KAIRON_RECORDER_EXE"), L"shutdown.exe");
    write_settings({rule_from_now(3)}, 1, "shutdown");
    Process monitor = start_monitor({{L"KAIRON_RECORDER_LOG", log.wstring()}, {L"KAIRON_RECORDER_EXIT", L"1"}});
    const HWND box = wait_for_message_box(L"エラー", 30s, monitor.pid());
    ASSERT_NE(box, nullptr) << monitor.output();
    const std::wstring text = message_box_text(box);
    EXPECT_EQ(text.rfind(L"シャットダウンの実行に失敗しました: ", 0), 0u) << narrow(text);
    EXPECT_NE(text.find(L"exit status 1"), std::wstring::npos) << narrow(text);
    save_screenshot(nullptr, screenshot_path(L"ovix_shutdown_error.png"));

    // The first shutdown raised the box, so a count of three means two more ran while it was
    // unanswered.
    EXPECT_TRUE(poll_until([&] { return monitor.count_occurrences("Executing System Shutdown") >= 3; }, 30s))
        << "the countdown and the shutdown go on while the box waits\n" << monitor.output();
    EXPECT_TRUE(IsWindow(box)) << "the first box still waits for its answer";
    EXPECT_EQ(visible_boxes(L"エラー", monitor.pid()), 1u) << "no second box";
    press_message_box_button(box, IDOK);
    EXPECT_TRUE(wait_for_window_gone(box, 5s));
    // The rule still holds: a later failure is shown again.
    EXPECT_NE(wait_for_message_box(L"エラー", 20s, monitor.pid()), nullptr);
}

}  // namespace
}  // namespace e2e
