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
    PlantedSystemTool planted(env(L"KAIRON_RECORDER_EXE"), L"shutdown.exe");
    write_settings({rule_from_now(3)}, 1, "shutdown");
    Process monitor = start_monitor({{L"KAIRON_RECORDER_LOG", log.wstring()}});
    ASSERT_TRUE(monitor.wait_for_output("Executing System Shutdown", 30s)) << monitor.output();
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(log); }, 10s));
    EXPECT_EQ(read_file(log).substr(0, read_file(log).find('\n')), R"(["/s","/t","0","/f"])");
}

TEST_F(ActionsTest, AFailedShutdownIsShownOverTheCountdown) {
    const std::filesystem::path log = app_data_ / L"shutdown-log.txt";
    PlantedSystemTool planted(env(L"KAIRON_RECORDER_EXE"), L"shutdown.exe");
    write_settings({rule_from_now(3)}, 1, "shutdown");
    Process monitor = start_monitor({{L"KAIRON_RECORDER_LOG", log.wstring()}, {L"KAIRON_RECORDER_EXIT", L"1"}});
    const HWND box = wait_for_message_box(L"エラー", 30s, monitor.pid());
    ASSERT_NE(box, nullptr) << monitor.output();
    const std::wstring text = message_box_text(box);
    EXPECT_EQ(text.rfind(L"シャットダウンの実行に失敗しました: ", 0), 0u) << narrow(text);
    EXPECT_NE(text.find(L"exit status 1"), std::wstring::npos) << narrow(text);
    const HWND countdown = find_window(countdown_title, monitor.pid());
    ASSERT_NE(countdown, nullptr) << "the countdown window stays open behind the message";
    EXPECT_EQ(countdown_digits(countdown), std::optional<int>(0));
    save_screenshot(nullptr, screenshot_path(L"ovix_shutdown_error.png"));

    press_message_box_button(box, IDOK);
    EXPECT_TRUE(wait_for_window_gone(countdown, 5s));
    // The rule still holds: the next countdown comes, and fails again the same way.
    EXPECT_NE(wait_for_message_box(L"エラー", 20s, monitor.pid()), nullptr);
}

}  // namespace
}  // namespace e2e
