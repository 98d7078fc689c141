// The protected mode under Wine on this machine: how soon the guard has a monitor running again
// after one was ended with `taskkill /f`; a password check through the channel beside the hash
// alone, and a request that needs no hash; and the idle guard's private memory and its threads'
// context switches (each wake of its loop is one, plus one for each call Wine makes to its
// server meanwhile) beside a service that does nothing (the floor), measured in the same run. The
// benchmark installs the protected mode for this account with the setup program and removes it.
//
//   kairon_guard_bench.exe [repeats]      (KAIRON_SETUP_EXE names the setup program)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "crypto.h"
#include "os/win32/win32_util.h"
#include "password.h"
#include "process_memory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Process;
namespace fs = std::filesystem;

// "合言葉" in the manager's stored form.
const std::wstring PASSWORD_HASH =
    L"pbkdf2-sha256$600000$000102030405060708090a0b0c0d0e0f$2629571cc7e052788a4ec59416fe6551a878b70b8ab0de3f59b4760d37d0ce28";
constexpr wchar_t BARE_SERVICE[] = L"KaironBareService";
constexpr int IDLE_SECONDS = 10;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double milliseconds_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::wstring account_name() {
    wchar_t name[256] = {};
    DWORD size = 256;
    GetUserNameW(name, &size);
    return name;
}

fs::path install_dir() {
    const std::wstring program_files = e2e::env(L"ProgramW6432").empty() ? e2e::env(L"ProgramFiles") : e2e::env(L"ProgramW6432");
    return fs::path(program_files) / L"Kairon";
}

HWND monitor_window() { return e2e::find_window(L"KaironApp", 0, L"KaironUiWindow", e2e::Visibility::any); }

DWORD window_pid(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

std::string exchange(const std::string& line) { return e2e::pipe_exchange(L"\\\\.\\pipe\\KaironGuard", line); }

// From the end of a monitor ended by force to the next monitor's window, `repeats` times.
std::vector<double> restart_times(int repeats) {
    std::vector<double> times;
    for (int run = 0; run < repeats; ++run) {
        HWND monitor = nullptr;
        if (!e2e::poll_until([&] { return (monitor = monitor_window()) != nullptr; }, 30s)) break;
        const DWORD pid = window_pid(monitor);
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        Process::launch(e2e::env(L"SystemRoot") + L"\\system32\\taskkill.exe", {L"/f", L"/pid", std::to_wstring(pid)}).wait_exit(20s);
        if (process) {
            WaitForSingleObject(process, 20000);
            CloseHandle(process);
        }
        const auto ended = Clock::now();
        HWND again = nullptr;
        if (!e2e::poll_until([&] { return (again = monitor_window()) != nullptr && window_pid(again) != pid; }, 10s, 5ms)) break;
        times.push_back(milliseconds_since(ended));
        Sleep(1500);  // the guard starts a monitor at most once a second
    }
    return times;
}

struct ServiceHandle {
    SC_HANDLE handle = nullptr;
    ~ServiceHandle() {
        if (handle) CloseServiceHandle(handle);
    }
};

bool start_bare_service(const fs::path& program) {
    ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    if (!manager.handle) return false;
    ServiceHandle service{CreateServiceW(manager.handle, BARE_SERVICE, BARE_SERVICE, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, (L"\"" + program.wstring() + L"\"").c_str(),
                                         nullptr, nullptr, nullptr, nullptr, nullptr)};
    if (!service.handle) service.handle = OpenServiceW(manager.handle, BARE_SERVICE, SERVICE_ALL_ACCESS);
    return service.handle && (StartServiceW(service.handle, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING);
}

void remove_bare_service() {
    ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    ServiceHandle service{manager.handle ? OpenServiceW(manager.handle, BARE_SERVICE, SERVICE_ALL_ACCESS) : nullptr};
    if (!service.handle) return;
    SERVICE_STATUS status{};
    ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
    DeleteService(service.handle);
}

// The guard started again for an account that is not signed in here.
void restrict_nobody() {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\OvixApp\\Guard", L"Accounts", REG_SZ, L"S-1-5-21-1-2-3-4999",
                    sizeof L"S-1-5-21-1-2-3-4999");
    ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    ServiceHandle guard{manager.handle ? OpenServiceW(manager.handle, L"KaironGuard", SERVICE_ALL_ACCESS) : nullptr};
    if (!guard.handle) return;
    SERVICE_STATUS status{};
    ControlService(guard.handle, SERVICE_CONTROL_STOP, &status);
    e2e::poll_until([&] { return QueryServiceStatus(guard.handle, &status) && status.dwCurrentState == SERVICE_STOPPED; }, 20s);
    StartServiceW(guard.handle, 0, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int repeats = argc > 1 ? std::max(1, _wtoi(argv[1])) : 10;
    const std::wstring setup = e2e::env(L"KAIRON_SETUP_EXE");
    if (Process::launch(setup, {L"/S", L"/PROTECT=" + account_name(), L"/PASSWORDHASH=" + PASSWORD_HASH}).wait_exit(120s) !=
        std::optional<DWORD>(0)) {
        std::printf("the protected mode could not be installed\n");
        return 1;
    }
    int status = 0;
    const std::vector<double> restarts = restart_times(repeats);
    if (restarts.size() != static_cast<std::size_t>(repeats)) {
        std::printf("a monitor did not come back within 10 s\n");
        status = 1;
    }

    // The password: the hash alone here, then the whole check through the channel.
    const std::string hash = kairon::to_utf8(PASSWORD_HASH);
    kairon::SystemCrypto crypto;
    std::vector<double> hashes, checks, round_trips;
    for (int run = 0; run < repeats; ++run) {
        // A request the guard answers without a hash: the channel's own share.
        const auto sent = Clock::now();
        exchange(R"({"type":"redeem_token","token":"none"})" "\n");
        round_trips.push_back(milliseconds_since(sent));
        const auto start = Clock::now();
        const bool right = kairon::verify_password("合言葉", hash, crypto);
        hashes.push_back(milliseconds_since(start));
        const auto asked = Clock::now();
        const std::string reply = exchange(R"({"type":"check_password","password":"合言葉","where":"change"})" "\n");
        checks.push_back(milliseconds_since(asked));
        if (!right || reply != R"({"ok":true,"right":true})") {
            std::printf("the password check failed: %s\n", reply.c_str());
            status = 1;
            break;
        }
        Sleep(300);
    }

    // Idle: the guard of an account that is not signed in (so with no monitor to hear), beside a
    // service that only waits.
    restrict_nobody();
    const bool floor_started = start_bare_service(fs::path(argv[0]).parent_path() / L"bench_bare_service.exe");
    Sleep(5000);
    const auto guard_before = bench::wine_process_switches(L"KaironGuard.exe");
    const auto floor_before = bench::wine_process_switches(L"bench_bare_service.exe");
    Sleep(IDLE_SECONDS * 1000);
    const auto guard_after = bench::wine_process_switches(L"KaironGuard.exe");
    const auto floor_after = bench::wine_process_switches(L"bench_bare_service.exe");
    const auto guard_memory = bench::wine_process_memory(L"KaironGuard.exe");
    const auto floor_memory = bench::wine_process_memory(L"bench_bare_service.exe");
    remove_bare_service();
    Process::launch((install_dir() / L"KaironGuard.exe").wstring(), {L"--uninstall", L"--remove-data"}).wait_exit(60s);

    std::printf("%-52s %10s\n", "measure (median of runs)", "ms");
    std::printf("%-52s %10.1f   (%zu runs)\n", "monitor running again after taskkill /f", median(restarts), restarts.size());
    std::printf("%-52s %10.1f\n", "password hash alone", median(hashes));
    std::printf("%-52s %10.1f %+8.1f beyond the hash\n", "password check through the channel", median(checks),
                median(checks) - median(hashes));
    std::printf("%-52s %10.1f\n", "a request without a hash, through the channel", median(round_trips));
    if (!floor_started || !guard_memory || !floor_memory || !guard_before || !guard_after || !floor_before || !floor_after) {
        std::printf("the idle processes could not be measured\n");
        return 1;
    }
    std::printf("\n%-52s %10s %8s\n", "idle, 10 s (no monitor)", "MB", "switches/s");
    std::printf("%-52s %10.1f %8.1f\n", "bare service (floor)", floor_memory->private_mb,
                static_cast<double>(*floor_after - *floor_before) / IDLE_SECONDS);
    std::printf("%-52s %10.1f %8.1f   %+.1f MB\n", "KaironGuard.exe", guard_memory->private_mb,
                static_cast<double>(*guard_after - *guard_before) / IDLE_SECONDS, guard_memory->private_mb - floor_memory->private_mb);
    return status;
}
