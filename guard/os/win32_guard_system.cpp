/*
 * Carries out the guard's session and process work through the Windows API. Both kinds of start go
 * through start_as_user, which returns a suspended process with two open handles that the caller
 * must own. start_monitor puts the process in the job and keeps its handle in started_;
 * start_manager leaves it outside and returns its number and start time. end_process and
 * process_handle look in started_ first, and keep_only trims it, so its caller has to name the
 * processes still being followed.
 */
#include "win32_guard_system.h"

#include <sddl.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/command_line.h"
#include "os/win32/system_library.h"

namespace kairon {
namespace {

// wtsapi32 is not one of the KnownDLLs: it is bound from the system directory.
struct SessionFunctions {
    decltype(&::WTSEnumerateSessionsW) enumerate = nullptr;
    decltype(&::WTSFreeMemory) free_memory = nullptr;
    decltype(&::WTSQueryUserToken) query_user_token = nullptr;
    decltype(&::WTSDisconnectSession) disconnect = nullptr;
    decltype(&::WTSQuerySessionInformationW) query_information = nullptr;
};

const SessionFunctions& session_functions() {
    // Bound once, at the first call; the language makes this initialisation safe across threads.
    // The users of the table test a pointer before they call it.
    static const SessionFunctions bound = [] {
        SessionFunctions functions;
        functions.enumerate = system_function<decltype(&::WTSEnumerateSessionsW)>(L"wtsapi32.dll", "WTSEnumerateSessionsW");
        functions.free_memory = system_function<decltype(&::WTSFreeMemory)>(L"wtsapi32.dll", "WTSFreeMemory");
        functions.query_user_token = system_function<decltype(&::WTSQueryUserToken)>(L"wtsapi32.dll", "WTSQueryUserToken");
        functions.disconnect = system_function<decltype(&::WTSDisconnectSession)>(L"wtsapi32.dll", "WTSDisconnectSession");
        functions.query_information =
            system_function<decltype(&::WTSQuerySessionInformationW)>(L"wtsapi32.dll", "WTSQuerySessionInformationW");
        return functions;
    }();
    return bound;
}

// WTSSessionInfoEx's reply (WTSINFOEXW at level 1), which not every SDK's headers declare.
constexpr auto SESSION_INFO_EX = static_cast<WTS_INFO_CLASS>(25);
// Of the values in session_flags just this one counts as locked; an unknown state therefore counts
// as unlocked.
constexpr LONG SESSION_STATE_LOCK = 0;
// The system's buffer is cast to this layout, so the order, types and array lengths must stay as
// they are: a shorter name array would move the fields behind it, the times among them.
struct SessionInfoExLevel1 {
    ULONG session_id;
    WTS_CONNECTSTATE_CLASS session_state;
    LONG session_flags;
    WCHAR win_station_name[33];
    WCHAR user_name[21];
    WCHAR domain_name[18];
    LARGE_INTEGER logon_time, connect_time, disconnect_time, last_input_time, current_time;
    DWORD incoming_bytes, outgoing_bytes, incoming_frames, outgoing_frames, incoming_compressed_bytes, outgoing_compressed_bytes;
};
struct SessionInfoEx {
    DWORD level;
    union {
        SessionInfoExLevel1 level1;
    } data;
};

// Whether the session's desktop is locked. Windows 10 and 11 say so in WTSSessionInfoEx (Windows 7
// said the opposite, and is not ours to serve); where it cannot be read, as under Wine, the
// session counts as unlocked.
bool is_locked(SessionId session) {
    const SessionFunctions& functions = session_functions();
    wchar_t* buffer = nullptr;
    DWORD bytes = 0;
    if (!functions.query_information || !functions.free_memory ||
        !functions.query_information(WTS_CURRENT_SERVER_HANDLE, session, SESSION_INFO_EX, &buffer, &bytes) || !buffer) {
        return false;
    }
    const auto* info = reinterpret_cast<const SessionInfoEx*>(buffer);
    // The size is tested first, so that a shorter reply is not read past its end, and the level
    // next, as it says which form the data has. The result is taken before the buffer is freed.
    const bool locked = bytes >= sizeof(SessionInfoEx) && info->level == 1 && info->data.level1.session_flags == SESSION_STATE_LOCK;
    functions.free_memory(buffer);
    return locked;
}

void free_sid_text(wchar_t* text) noexcept { ::LocalFree(text); }
using unique_sid_text = unique_any<wchar_t*, &free_sid_text>;

// The token of the user signed in to the session, or nothing when none is.
unique_handle user_token(SessionId session) {
    HANDLE token = nullptr;
    const auto query = session_functions().query_user_token;
    // Windows grants this call to LocalSystem, and it fails for a session in which no one is
    // signed in. Both cases give an empty handle.
    if (!query || !query(session, &token)) return unique_handle();
    return unique_handle(token);
}

std::string sid_of(HANDLE token) {
    // The first call has no buffer and is meant to fail: it only reports how many bytes the second
    // one needs.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<std::byte> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* text = nullptr;
    // The SID pointer leads into the same buffer, which therefore has to live until the text is
    // made.
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    // The system allocated the text, so it is released with LocalFree, after the return value has
    // been built from it.
    const unique_sid_text owned(text);
    return to_utf8(text);
}

// A job that ends every process in it when its last handle, the guard's, is closed.
unique_handle make_job() {
    unique_handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // With this limit the guard's end, even a crash, takes the monitors along, because Windows
    // closes a dead process's handles.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

}  // namespace

// The job lives as long as this object, so destroying the object also ends the monitors in it.
Win32GuardSystem::Win32GuardSystem(std::filesystem::path monitor) : monitor_(std::move(monitor)), job_(make_job()) {}

// The session list, and the console's session, which Wine does not list.
std::vector<GuardSession> Win32GuardSystem::sessions() {
    std::vector<std::pair<SessionId, bool>> found;
    const SessionFunctions& functions = session_functions();
    WTS_SESSION_INFOW* list = nullptr;
    DWORD count = 0;
    if (functions.enumerate && functions.free_memory &&
        functions.enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &count)) {
        for (DWORD i = 0; i < count; ++i) {
            // Other states, such as a listener waiting for connections, are left out. A
            // disconnected session is kept but marked inactive, so that the supervisor knows it
            // still exists.
            if (list[i].State == WTSActive || list[i].State == WTSDisconnected) {
                found.emplace_back(list[i].SessionId, list[i].State == WTSActive);
            }
        }
        functions.free_memory(list);
    }
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    // 0xFFFFFFFF is the system's answer when no session is attached to the console. The search
    // keeps a console session that was already listed from appearing twice.
    if (console != 0xFFFFFFFF && std::ranges::none_of(found, [&](const auto& seen) { return seen.first == console; })) {
        found.emplace_back(console, true);
    }
    std::vector<GuardSession> sessions;
    for (const auto& [id, active] : found) {
        const unique_handle token = user_token(id);
        // A session without a signed-in user ends here, for instance the services' own or one
        // showing the sign-in screen.
        if (!token) continue;
        std::string sid = sid_of(token.get());
        // The lock is asked about only for an active session. A locked one is reported as
        // inactive, so it keeps a running monitor but gets no new one.
        if (!sid.empty()) sessions.push_back({id, std::move(sid), active && !is_locked(id)});
    }
    return sessions;
}

namespace {

// A program of the installation started in the session as its user, on its desktop, suspended
// until the caller lets it run.
Expected<PROCESS_INFORMATION> start_as_user(SessionId session, const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments) {
    using Result = Expected<PROCESS_INFORMATION>;
    const unique_handle token = user_token(session);
    if (!token) return Result::failure("no user token for the session: " + windows_error_text(::GetLastError()));
    HANDLE primary_handle = nullptr;
    // CreateProcessAsUserW needs a primary token, not an impersonation token, with enough access
    // to start a process; the duplicate is asked for as one.
    if (!::DuplicateTokenEx(token.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary_handle)) {
        return Result::failure(windows_error_text(::GetLastError()));
    }
    const unique_handle primary(primary_handle);
    // The program's path comes first, as programs expect of their arguments.
    std::vector<std::string> argv = {to_utf8(program.native())};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::wstring command_line = to_wide(build_windows_command_line(argv));
    // CreateProcessAsUserW may write into the command line, so it gets a buffer of its own, with
    // the terminator counted in.
    command_line.push_back(L'\0');
    // This is the desktop the user sees; without a name the program would be given the service's
    // own, where its windows stay invisible. The string must outlive the call, since startup holds
    // just a pointer to it.
    std::wstring desktop = L"winsta0\\default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION process{};
    const std::wstring folder = program.parent_path().native();
    // The program is named apart from the command line, so spaces in its path cannot lead Windows
    // to another file. FALSE keeps the guard's inheritable handles out of the new process.
    if (!::CreateProcessAsUserW(primary.get(), program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, nullptr,
                                folder.c_str(), &startup, &process)) {
        return Result::failure(windows_error_text(::GetLastError()));
    }
    return process;
}

}  // namespace

Expected<ProcessId> Win32GuardSystem::start_monitor(SessionId session) {
    using Result = Expected<ProcessId>;
    const Expected<PROCESS_INFORMATION> started = start_as_user(session, monitor_, {});
    if (!started) return Result::failure(started.error());
    const PROCESS_INFORMATION process = *started;
    unique_handle process_handle(process.hProcess);
    const unique_handle thread(process.hThread);
    // Joined while still suspended, so the monitor cannot run, or start a child, outside the job.
    // If it cannot join, it is ended before it has run any of its code. Without a job this step is
    // skipped.
    if (job_ && !::AssignProcessToJobObject(job_.get(), process_handle.get())) {
        const std::string error = windows_error_text(::GetLastError());
        ::TerminateProcess(process_handle.get(), 1);
        return Result::failure("the monitor could not join the guard's job: " + error);
    }
    ::ResumeThread(thread.get());
    // While this handle is open Windows does not give the number to another process, so the number
    // stays a sound key for the supervisor.
    started_[process.dwProcessId] = std::move(process_handle);
    return static_cast<ProcessId>(process.dwProcessId);
}

std::vector<ProcessId> Win32GuardSystem::monitor_processes(SessionId session) {
    std::vector<ProcessId> found;
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // Without a snapshot the list is empty, and the supervisor finds nothing to end on this look.
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // The comparison ignores case and sees the file name without its folder, so a copy run
        // from elsewhere is found as well.
        if (::lstrcmpiW(entry.szExeFile, L"Ovix.exe") != 0) continue;
        DWORD in_session = 0;
        if (::ProcessIdToSessionId(entry.th32ProcessID, &in_session) && in_session == session) {
            found.push_back(entry.th32ProcessID);
        }
    }
    return found;
}

void Win32GuardSystem::end_process(ProcessId process) {
    // For the guard's own monitors the kept handle names exactly the process that was started.
    // TerminateProcess does not wait for the end, which is why the supervisor times it.
    if (const auto own = started_.find(process); own != started_.end()) {
        ::TerminateProcess(own->second.get(), 1);
        return;
    }
    // Any other process is opened by its number; if it has already gone, the open fails and
    // nothing happens.
    const unique_handle handle(::OpenProcess(PROCESS_TERMINATE, FALSE, process));
    if (handle) ::TerminateProcess(handle.get(), 1);
}

namespace {

// The guard runs as LocalSystem, which holds the shutdown privilege but must turn it on.
bool enable_shutdown_privilege() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    const unique_handle owned(token);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return false;
    // AdjustTokenPrivileges also reports success when it could not enable the privilege; only the
    // last error shows that, so both are tested.
    return ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && ::GetLastError() == ERROR_SUCCESS;
}

}  // namespace

// A lock from outside the session is its disconnection: the session goes on behind its sign-in
// screen, as after the lock, and shows again when its user signs in.
ErrorText Win32GuardSystem::take_action(SessionId session, HistoryAction action) {
    switch (action) {
        case HistoryAction::lock: {
            const auto disconnect = session_functions().disconnect;
            if (!disconnect) return std::string("WTSDisconnectSession is not available");
            // FALSE means the call does not wait until the session is disconnected.
            if (!disconnect(WTS_CURRENT_SERVER_HANDLE, session, FALSE)) return windows_error_text(::GetLastError());
            return std::nullopt;
        }
        case HistoryAction::sleep: {
            using SuspendFunction = BOOLEAN(WINAPI*)(BOOLEAN, BOOLEAN, BOOLEAN);
            const auto suspend = system_function<SuspendFunction>(L"powrprof.dll", "SetSuspendState");
            if (!suspend) return std::string("SetSuspendState is not available");
            // The result is not used: without the privilege the next call fails and supplies the
            // error text.
            enable_shutdown_privilege();
            // The first FALSE asks for sleep rather than hibernation, and the last leaves wake
            // events enabled.
            if (!suspend(FALSE, FALSE, FALSE)) return windows_error_text(::GetLastError());
            return std::nullopt;
        }
        case HistoryAction::shutdown:
            enable_shutdown_privilege();
            // No message and no delay; TRUE closes programs by force, even with unsaved work, and
            // the FALSE after it means shut down without a restart.
            if (!::InitiateSystemShutdownExW(nullptr, nullptr, 0, TRUE, FALSE,
                                             SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED)) {
                return windows_error_text(::GetLastError());
            }
            return std::nullopt;
    }
    return std::string("unknown action");
}

Expected<KnownProcess> Win32GuardSystem::start_manager(SessionId session, const std::string& token) {
    const Expected<PROCESS_INFORMATION> started =
        start_as_user(session, monitor_.parent_path() / L"Kairon.exe", {"--from-ovix-unlock", "--unlock-token", token});
    if (!started) return Expected<KnownProcess>::failure(started.error());
    // Both handles are closed on return. The manager runs on, since it is in no job of the guard's
    // and closing a handle does not end a process.
    const unique_handle process(started->hProcess);
    const unique_handle thread(started->hThread);
    // Read before the thread runs and while the handle is open, so the number cannot belong to
    // another process. If the time cannot be read it is 0.
    const KnownProcess manager{static_cast<ProcessId>(started->dwProcessId), process_start_time(started->dwProcessId)};
    ::ResumeThread(thread.get());
    return manager;
}

std::uint64_t process_start_time(ProcessId process) {
    // This limited right is enough for the times and is granted for more processes than the full
    // query right.
    const unique_handle handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!handle || !::GetProcessTimes(handle.get(), &created, &exited, &kernel, &user)) return 0;
    // The two 32-bit halves form one number: high 1 and low 5 give 4294967301. Together with the
    // process number it tells a reused number apart.
    return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

// Milliseconds since the system started, so 1500 becomes 1.5. The 64-bit counter does not wrap
// around after 49.7 days as the 32-bit one does.
double Win32GuardSystem::seconds() const { return static_cast<double>(::GetTickCount64()) / 1000.0; }

// Erasing an entry closes its handle but does not end the process. A monitor that was given up
// must be in the list too, or end_process would have to reach it by number alone.
void Win32GuardSystem::keep_only(const std::vector<ProcessId>& watched) {
    std::erase_if(started_, [&](const auto& entry) { return std::ranges::find(watched, entry.first) == watched.end(); });
}

// The handle is lent, not given: the caller must not close it, and it is valid until keep_only
// drops the process. A process that is not in started_ gives null.
HANDLE Win32GuardSystem::process_handle(ProcessId process) const {
    const auto own = started_.find(process);
    return own == started_.end() ? nullptr : own->second.get();
}

}  // namespace kairon
