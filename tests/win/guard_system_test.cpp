// The guard's view of Windows, as far as Wine shows it: one session (the console's) whose user is
// this program's, and monitors started there in a job that ends them with the guard.
#include "win32_guard_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sddl.h>

#include "e2e/driver.h"

namespace kairon {
namespace {

using namespace std::chrono_literals;

// The SID of the user running this process as text, or an empty string when a call fails.
std::string own_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // Takes the token over at once, so that each return below closes it.
    const unique_handle owned(token);
    // The SID lies in this same buffer and TOKEN_USER only points to it, so the buffer must
    // outlive the conversion. A SID takes at most 68 bytes, so 512 is ample.
    std::vector<std::byte> buffer(512);
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) return {};
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    // Copied first, because the text belongs to the system's allocation and is freed on the next
    // line.
    std::string sid = to_utf8(text);
    ::LocalFree(text);
    return sid;
}

// A wait of 0 ms just asks for the present state. A timeout and a failed wait both count as not
// ended.
bool has_ended(HANDLE process, DWORD within_ms) { return ::WaitForSingleObject(process, within_ms) == WAIT_OBJECT_0; }

// The monitor that the guard starts writes its history where LOCALAPPDATA points: a folder of
// this test's own.
class GuardSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = e2e::make_temp_dir(L"kairon-guard-");
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.c_str());
    }
    void TearDown() override {
        std::error_code ignored;
        // Retried for up to ten seconds, since Windows will not delete files that a monitor on its
        // way out still holds open. The comma expression tries the removal and then judges by
        // whether the folder is gone, not by the removal's own result.
        e2e::poll_until([&] { return std::filesystem::remove_all(folder_, ignored), !std::filesystem::exists(folder_); }, 10s);
    }
    std::filesystem::path folder_;
};

TEST_F(GuardSystemTest, TheConsoleSessionIsListedWithItsUsersSid) {
    Win32GuardSystem system(e2e::env(L"OVIX_EXE"));
    const std::vector<GuardSession> sessions = system.sessions();
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    const auto found = std::ranges::find_if(sessions, [&](const GuardSession& session) { return session.id == console; });
    // Fatal, since the iterator is dereferenced below.
    ASSERT_NE(found, sessions.end());
    EXPECT_EQ(found->user_sid, own_sid());
    // Also rules out that the comparison above held merely because both SIDs were empty.
    EXPECT_TRUE(found->user_sid.starts_with("S-1-5-")) << found->user_sid;
    EXPECT_TRUE(found->active);
}

TEST_F(GuardSystemTest, AMonitorStartedInTheSessionIsFoundThereAndEndsWithTheGuard) {
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    // Declared outside the block because the handle has to outlive the guard system, whose
    // destruction is what the test observes.
    HANDLE watched = nullptr;
    ProcessId monitor = 0;
    {
        Win32GuardSystem system(e2e::env(L"OVIX_EXE"));
        const Expected<ProcessId> started = system.start_monitor(console);
        ASSERT_TRUE(started) << started.error();
        monitor = *started;
        // The duplicate below gives the test a handle of its own. SYNCHRONIZE is the only right
        // asked for, which is enough to wait on the process.
        ASSERT_NE(system.process_handle(monitor), nullptr);
        ::DuplicateHandle(::GetCurrentProcess(), system.process_handle(monitor), ::GetCurrentProcess(), &watched, SYNCHRONIZE,
                          FALSE, 0);
        // Polled, so that the process may take a moment to show up in the listing.
        EXPECT_TRUE(e2e::poll_until(
            [&] { return std::ranges::count(system.monitor_processes(console), monitor) == 1; }, 10s));
        EXPECT_TRUE(e2e::wait_for_window(L"KaironApp", 20s, monitor, nullptr, e2e::Visibility::any) != nullptr);
        // Shows that the monitor is still running just before the block closes, so that its end
        // can be put down to the guard system going away.
        EXPECT_FALSE(has_ended(watched, 0));
        // The next session number must not list the process, which shows that the listing filters
        // by session.
        EXPECT_TRUE(std::ranges::count(system.monitor_processes(console + 1), monitor) == 0) << "another session";
    }
    const unique_handle owned(watched);
    EXPECT_TRUE(has_ended(watched, 10'000)) << "the guard's job ended it with the guard";
}

TEST_F(GuardSystemTest, AnyOvixInTheSessionCanBeEnded) {
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    // Launched by the test and not through start_monitor, so the guard system has to find and end
    // a process that it did not start.
    e2e::Process other = e2e::Process::launch(e2e::env(L"OVIX_EXE"), {}, {{L"LOCALAPPDATA", folder_.wstring()}});
    Win32GuardSystem system(e2e::env(L"OVIX_EXE"));
    ASSERT_TRUE(e2e::poll_until([&] { return std::ranges::count(system.monitor_processes(console), other.pid()) == 1; }, 10s));
    system.end_process(other.pid());
    // Waiting for the exit first keeps the count below from racing with a process that is still
    // closing down.
    EXPECT_TRUE(other.wait_exit(10s).has_value());
    EXPECT_EQ(std::ranges::count(system.monitor_processes(console), other.pid()), 0);
}

}  // namespace
}  // namespace kairon
