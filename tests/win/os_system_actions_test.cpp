/*
 * Checks locking, sleeping and shutting down without letting the machine power off. Locking goes
 * through a function pointer given to the constructor, so a counting fake can replace it. For
 * shutdown a recorder takes the place of shutdown.exe, and the tests read the arguments it logged
 * and the error text made from its exit status.
 */
#include "os/win32/win32_system_actions.h"

#include <gtest/gtest.h>

#include "e2e/driver.h"
#include "os/win32/win32_util.h"
#include "win/os_test_support.h"

namespace kairon {
namespace {

// Global because the lock function is a plain function pointer, which cannot carry captured state.
int lock_calls = 0;

BOOL WINAPI refusing_lock() {
    ++lock_calls;
    return FALSE;
}

TEST(Win32SystemActions, WithoutLockFunctionCannotLockAndDoesNothing) {
    Win32SystemActions actions(nullptr);
    EXPECT_FALSE(actions.can_lock());
    actions.lock_workstation();
}

TEST(Win32SystemActions, LockCallsTheBoundFunctionAndIgnoresARefusal) {
    // The counter outlives a test, so a repeated run in the same process must start from zero.
    lock_calls = 0;
    Win32SystemActions actions(&refusing_lock);
    EXPECT_TRUE(actions.can_lock());
    actions.lock_workstation();
    EXPECT_EQ(lock_calls, 1);
}

TEST(Win32SystemActions, SleepRequestSucceeds) {
    // Wine's SetSuspendState accepts the request and does nothing.
    EXPECT_EQ(Win32SystemActions(nullptr).sleep(), std::nullopt);
}

class ShutdownCommand : public testing::Test {
protected:
    void SetUp() override {
        const auto recorder = test::recorder_exe();
        ASSERT_TRUE(std::filesystem::exists(recorder)) << "the recorder is missing: " << to_utf8(recorder.native());
        folder = e2e::make_temp_dir(L"kairon-shutdown-");
        log = folder / L"log.txt";
        // Must be in place before a test calls shutdown(), which would otherwise run the real tool
        // with /s /t 0 /f.
        planted = std::make_unique<e2e::PlantedSystemTool>(recorder, L"shutdown.exe");
        log_variable = std::make_unique<test::ScopedEnvironmentVariable>(L"KAIRON_RECORDER_LOG", log.c_str());
    }
    void TearDown() override {
        // The members would be destroyed only after TearDown. Resetting them here ends the
        // redirection of the log and the replacement of the tool before the folder goes.
        log_variable.reset();
        planted.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::filesystem::path log;
    std::unique_ptr<e2e::PlantedSystemTool> planted;
    std::unique_ptr<test::ScopedEnvironmentVariable> log_variable;
};

TEST_F(ShutdownCommand, RunsTheSystemShutdownWithForcedImmediatePowerOff) {
    test::ScopedEnvironmentVariable status(L"KAIRON_RECORDER_EXIT", nullptr);
    EXPECT_EQ(Win32SystemActions(nullptr).shutdown(), std::nullopt);
    ASSERT_TRUE(std::filesystem::exists(log)) << "the planted shutdown.exe did not run";
    // Zero seconds of delay and forced closing, as separate arguments in this order, logged by
    // exactly one run.
    EXPECT_EQ(e2e::read_file(log), "[\"/s\",\"/t\",\"0\",\"/f\"]\n");
}

TEST_F(ShutdownCommand, NonZeroExitStatusNamesTheCommandAndTheStatus) {
    test::ScopedEnvironmentVariable status(L"KAIRON_RECORDER_EXIT", L"1");
    // The command is named by its full path in the system directory, not by the bare file name.
    const std::string expected =
        "Command '" + to_utf8(*system_directory()) + "\\shutdown.exe /s /t 0 /f' returned non-zero exit status 1.";
    EXPECT_EQ(Win32SystemActions(nullptr).shutdown(), expected);
    EXPECT_TRUE(std::filesystem::exists(log));
}

// The executable search would find a shutdown.exe in the current directory first; this one
// is no program at all, so starting it would fail.
TEST_F(ShutdownCommand, IgnoresAShutdownExeInTheCurrentDirectory) {
    const auto decoy_folder = folder / L"decoy";
    std::filesystem::create_directories(decoy_folder);
    e2e::write_file(decoy_folder / L"shutdown.exe", "not a program");
    test::ScopedEnvironmentVariable status(L"KAIRON_RECORDER_EXIT", nullptr);
    wchar_t previous[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(decoy_folder.c_str()));
    // The result is kept and checked only after the current directory is restored, so no failed
    // check can leave the process in the decoy folder. Windows also does not remove a folder that
    // is a process's current directory.
    const auto result = Win32SystemActions(nullptr).shutdown();
    ::SetCurrentDirectoryW(previous);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(e2e::read_file(log), "[\"/s\",\"/t\",\"0\",\"/f\"]\n");
}

}  // namespace
}  // namespace kairon
