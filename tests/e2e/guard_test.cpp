// The protected mode as the setup program installs it: the guard service keeps a monitor in the
// restricted account's session and brings it back when it is ended by force; its key refuses a
// standard user; the uninstall takes it all down again.
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "core/history_file.h"
#include "core/password.h"
#include "core/settings.h"
#include "core/unlock_token.h"
#include "driver.h"
#include "https_test_server.h"
#include "manager_fixture.h"
#include "monitor_fixture.h"
#include "os/win32/win32_https_client.h"
#include "os/win32/win32_registry.h"
#include "os/win32/win32_time_zone.h"
#include "os/win32/win32_util.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// "合言葉" in the manager's stored form.
const std::wstring PASSWORD_HASH =
    L"pbkdf2-sha256$600000$000102030405060708090a0b0c0d0e0f$2629571cc7e052788a4ec59416fe6551a878b70b8ab0de3f59b4760d37d0ce28";

std::wstring account_name() {
    wchar_t name[256] = {};
    DWORD size = 256;
    GetUserNameW(name, &size);
    return name;
}

fs::path program_files() { return env(L"ProgramW6432").empty() ? fs::path(env(L"ProgramFiles")) : fs::path(env(L"ProgramW6432")); }
fs::path install_dir() { return program_files() / L"Kairon"; }

std::optional<std::wstring> machine_text(const wchar_t* key, const wchar_t* name) {
    wchar_t text[4096] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(text);
}

bool machine_key_exists(const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// The service's state (SERVICE_RUNNING …), or nothing when there is no such service.
std::optional<DWORD> guard_state() {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return std::nullopt;
    std::optional<DWORD> state;
    if (const SC_HANDLE service = OpenServiceW(manager, L"KaironGuard", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status)) state = status.dwCurrentState;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
}

// Starts the installed service again, as the service manager does at boot; true when it was asked.
bool start_guard() {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    const SC_HANDLE service = OpenServiceW(manager, L"KaironGuard", SERVICE_START);
    const bool started = service && StartServiceW(service, 0, nullptr);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return started;
}

HWND monitor_window() { return find_window(L"KaironApp", 0, L"KaironUiWindow", Visibility::any); }


DWORD window_pid(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// A monitor's window of any process but `pid`, whose window may linger while it is being ended.
HWND monitor_window_besides(DWORD pid) {
    struct Search {
        DWORD besides;
        HWND found = nullptr;
    } search{pid};
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(context);
            wchar_t class_name[64] = {};
            wchar_t title[64] = {};
            ::GetClassNameW(window, class_name, 64);
            ::InternalGetWindowText(window, title, 64);
            if (std::wstring(class_name) != L"KaironUiWindow" || std::wstring(title) != L"KaironApp" ||
                window_pid(window) == search.besides) {
                return TRUE;
            }
            search.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs a program with this account's token, Administrators denied, as a standard user's would
// be; its exit status.
std::optional<DWORD> run_as_standard_user(const std::wstring& program, const std::wstring& arguments) {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return std::nullopt;
    const kairon::unique_handle own_token(own);
    PSID administrators = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-32-544", &administrators)) return std::nullopt;
    SID_AND_ATTRIBUTES disabled{administrators, 0};
    HANDLE restricted = nullptr;
    const BOOL made = CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted);
    LocalFree(administrators);
    if (!made) return std::nullopt;
    const kairon::unique_handle token(restricted);
    std::wstring command = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(token.get(), program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &startup, &process)) {
        return std::nullopt;
    }
    const kairon::unique_handle process_handle(process.hProcess);
    const kairon::unique_handle thread(process.hThread);
    if (WaitForSingleObject(process.hProcess, 30'000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return status;
}

// One exchange on the guard's channel as any program of the user may make it.
std::string exchange(const std::string& bytes) { return pipe_exchange(L"\\\\.\\pipe\\KaironGuard", bytes); }

// A countdown window shown by another process than `monitor` (whose own may linger a moment after
// its end).
HWND countdown_of_another(DWORD monitor) {
    struct Search {
        DWORD monitor;
        HWND found = nullptr;
    } search{monitor};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            if (!IsWindowVisible(window) || window_text(window) != countdown_title || window_pid(window) == search->monitor) return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every thread of the process stopped, as a debugger or a suspending tool leaves it.
void suspend(DWORD process) {
    const kairon::unique_file_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != process) continue;
        if (const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            SuspendThread(thread);
            CloseHandle(thread);
        }
    }
}

class GuardTest : public ::testing::Test {
protected:
    ~GuardTest() override {
        // A test that stopped halfway leaves no service behind, even one that no longer answers.
        if (HasFailure()) {
            Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe", {L"/f", L"/im", L"KaironGuard.exe"}).wait_exit(20s);
        }
        if (fs::exists(install_dir() / L"KaironGuard.exe")) {
            Process::launch((install_dir() / L"KaironGuard.exe").wstring(), {L"--uninstall", L"--remove-data"}).wait_exit(60s);
        }
        // Nor a program of it that the test left open.
        for (const wchar_t* program : {L"Kairon.exe", L"Ovix.exe"}) {
            Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe", {L"/f", L"/im", program}).wait_exit(20s);
        }
        std::error_code ignored;
        fs::remove_all(install_dir(), ignored);
    }
    // A button of a window that has just been found, once its controls are there.
    static HWND button_of(HWND window, const std::wstring& text) {
        HWND button = nullptr;
        poll_until([&] { return (button = find_child_by_text(window, text)) != nullptr; }, 10s, 20ms);
        return button;
    }

    static std::optional<DWORD> run_setup(const std::vector<std::wstring>& args) {
        return Process::launch(env(L"KAIRON_SETUP_EXE"), args).wait_exit(120s);
    }
    static std::optional<DWORD> protect() {
        return run_setup({L"/S", L"/PROTECT=" + account_name(), L"/PASSWORDHASH=" + PASSWORD_HASH});
    }
    // The uninstaller copies itself to the temporary folder and ends at once; it is done when its
    // own file is gone.
    static bool uninstall(const std::vector<std::wstring>& args) {
        Process uninstaller = Process::launch((install_dir() / L"uninstall.exe").wstring(), args);
        if (uninstaller.wait_exit(60s) != std::optional<DWORD>(0)) return false;
        return poll_until([] { return !fs::exists(install_dir() / L"uninstall.exe"); }, 60s);
    }
    // Settings in the data folder with a rule in force from now on, whose countdown of `seconds`
    // ends in a lock.
    static void lock_in(int seconds) {
        kairon::SettingsRecord record;
        record.countdown_seconds = seconds;
        record.action_type = "lock";
        record.rules = {rule_from_now(30)};
        write_file(data_folder() / L"Kairon.json", kairon::format_settings_file(record));
    }
    // The guard's diagnostic lines, for a failure's message.
    static std::string guard_log() {
        const fs::path log = data_folder() / L"guard.log";
        return fs::exists(log) ? read_file(log) : std::string("(no guard.log)");
    }
    static fs::path data_folder() { return machine_text(L"Software\\OvixApp", L"DataFolder").value_or(L""); }
    // The guard's own lines of the history, oldest first.
    static std::vector<std::string> guard_events() {
        std::vector<std::string> names;
        for (const kairon::HistoryEntry& entry : kairon::read_history(data_folder()).entries) {
            const std::string name(kairon::history_event_name(entry.event));
            if (name.starts_with("guard_") || name == "monitor_ended") names.insert(names.begin(), name);
        }
        return names;
    }
};

TEST_F(GuardTest, AProtectedInstallKeepsAMonitorRunningAndTheUninstallRemovesIt) {
    const std::optional<std::string> run_value_before = kairon::read_registry_string(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "OvixApp");
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    for (const wchar_t* program : {L"Kairon.exe", L"Ovix.exe", L"KaironGuard.exe", L"uninstall.exe"}) {
        EXPECT_TRUE(fs::exists(install_dir() / program)) << narrow(program);
    }
    EXPECT_TRUE(kairon::protected_mode_installed());
    EXPECT_EQ(machine_text(L"Software\\OvixApp\\Guard", L"PasswordHash"), PASSWORD_HASH);
    EXPECT_TRUE(machine_text(L"Software\\OvixApp\\Guard", L"Accounts").value_or(L"").starts_with(L"S-1-5-"));
    EXPECT_EQ(guard_state(), std::optional<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(kairon::read_registry_string("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "OvixApp"), run_value_before)
        << "the guard starts the monitors, not a log-on entry";

    HWND monitor = nullptr;
    ASSERT_TRUE(poll_until([&] { return (monitor = monitor_window()) != nullptr; }, 20s)) << "a monitor in this session";
    const DWORD first = window_pid(monitor);
    Process taskkill = Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe", {L"/f", L"/pid", std::to_wstring(first)});
    EXPECT_EQ(taskkill.wait_exit(20s), std::optional<DWORD>(0)) << taskkill.output();
    const auto ended = std::chrono::steady_clock::now();
    HWND again = nullptr;
    ASSERT_TRUE(poll_until([&] { return (again = monitor_window()) != nullptr && window_pid(again) != first; }, 10s, 10ms));
    const auto back_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
    EXPECT_LT(back_after, 2s) << back_after.count() << " ms";
    EXPECT_TRUE(poll_until([] { return guard_events().size() >= 2; }, 5s));
    EXPECT_EQ(guard_events(), (std::vector<std::string>{"guard_started", "monitor_ended"}));
    const auto ends = kairon::read_history(data_folder()).entries;
    const auto end_line = std::ranges::find_if(ends, [](const kairon::HistoryEntry& entry) {
        return std::holds_alternative<kairon::history::MonitorEnded>(entry.event);
    });
    ASSERT_NE(end_line, ends.end());
    EXPECT_EQ(end_line->event, kairon::HistoryEvent(kairon::history::MonitorEnded{kairon::MonitorEnd::killed}));

    ASSERT_TRUE(uninstall({L"/S"}));
    EXPECT_EQ(guard_state(), std::nullopt) << "the service is removed";
    EXPECT_FALSE(machine_key_exists(L"Software\\OvixApp"));
    EXPECT_FALSE(machine_key_exists(L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\KaironGuard"));
    EXPECT_TRUE(poll_until([] { return monitor_window() == nullptr; }, 10s)) << "its monitors end with it";
    EXPECT_FALSE(fs::exists(install_dir() / L"KaironGuard.exe"));
}

// An update keeps the mode, the accounts and the password; a standard user can neither read nor
// change the guard's key, and can read the mode.
TEST_F(GuardTest, AnUpdateKeepsTheAccountsAndThePasswordWhichAStandardUserCannotReach) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    const auto accounts = machine_text(L"Software\\OvixApp\\Guard", L"Accounts");
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    EXPECT_EQ(machine_text(L"Software\\OvixApp\\Guard", L"Accounts"), accounts);
    EXPECT_EQ(machine_text(L"Software\\OvixApp\\Guard", L"PasswordHash"), PASSWORD_HASH);
    EXPECT_EQ(guard_state(), std::optional<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(poll_until([] { return monitor_window() != nullptr; }, 20s));

    const std::wstring reg = env(L"SystemRoot") + L"\\system32\\reg.exe";
    EXPECT_EQ(run_as_standard_user(reg, L"query HKLM\\Software\\OvixApp /v Protected"), std::optional<DWORD>(0));
    EXPECT_NE(run_as_standard_user(reg, L"query HKLM\\Software\\OvixApp\\Guard"), std::optional<DWORD>(0));
    EXPECT_NE(run_as_standard_user(reg, L"add HKLM\\Software\\OvixApp\\Guard /v Accounts /d S-1-5-18 /f"), std::optional<DWORD>(0));
    EXPECT_NE(run_as_standard_user(reg, L"add HKLM\\Software\\OvixApp /v Protected /t REG_DWORD /d 0 /f"), std::optional<DWORD>(0));
    EXPECT_EQ(machine_text(L"Software\\OvixApp\\Guard", L"Accounts"), accounts);
    EXPECT_TRUE(kairon::protected_mode_installed());
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

TEST_F(GuardTest, AnUnknownAccountOrAPasswordNotInTheStoredFormSetsUpNothing) {
    EXPECT_EQ(run_setup({L"/S", L"/PROTECT=no-such-account-here", L"/PASSWORDHASH=" + PASSWORD_HASH}), std::optional<DWORD>(3));
    EXPECT_EQ(guard_state(), std::nullopt);
    EXPECT_FALSE(kairon::protected_mode_installed());
    EXPECT_EQ(run_setup({L"/S", L"/PROTECT=" + account_name(), L"/PASSWORDHASH=合言葉"}), std::optional<DWORD>(3));
    EXPECT_EQ(guard_state(), std::nullopt);
    EXPECT_FALSE(machine_key_exists(L"Software\\OvixApp\\Guard"));
}

// The monitor beats on the guard's channel and says how it ends; one that is suspended is ended
// and started again; junk and floods on the channel are refused and the guard goes on.
TEST_F(GuardTest, TheGuardHearsItsMonitorRefusesJunkAndTellsHowEachMonitorEnded) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    HWND monitor = nullptr;
    ASSERT_TRUE(poll_until([&] { return (monitor = monitor_window()) != nullptr; }, 20s));
    const DWORD first = window_pid(monitor);

    EXPECT_EQ(exchange("junk\n"), R"({"ok":false,"error":"not a JSON object"})");
    EXPECT_EQ(exchange(R"({"type":"alive"})" "\n"), R"({"ok":false,"error":"not a monitor of the guard"})")
        << "this program is not its monitor";
    EXPECT_EQ(exchange(std::string(70 * 1024, '{')), "") << "too large: closed without a reply";
    EXPECT_EQ(exchange(""), "") << "nothing sent: closed after two seconds";
    int refused = 0;
    for (int i = 0; i < 30; ++i) refused += exchange(R"({"type":"alive"})" "\n").find("too many requests") != std::string::npos;
    EXPECT_GT(refused, 0) << "a flood";
    Sleep(4000);
    EXPECT_EQ(window_pid(monitor_window()), first) << "the guard went on hearing its monitor";
    const std::string log = read_file(data_folder() / L"guard.log");
    EXPECT_NE(log.find("Refused a request of process"), std::string::npos) << log;
    EXPECT_NE(log.find("no request within 2 seconds"), std::string::npos) << log;

    // A close request: the monitor says so, and comes back.
    PostMessageW(monitor, WM_CLOSE, 0, 0);
    HWND second = nullptr;
    ASSERT_TRUE(poll_until([&] { return (second = monitor_window()) != nullptr && window_pid(second) != first; }, 10s));
    // Suspended: it stops beating, and the guard ends it and starts another.
    const DWORD suspended = window_pid(second);
    suspend(suspended);
    EXPECT_TRUE(poll_until([&] { return monitor_window_besides(suspended) != nullptr; }, 15s)) << guard_log();
    const auto entries = kairon::read_history(data_folder()).entries;
    std::vector<kairon::HistoryEvent> ends;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (std::holds_alternative<kairon::history::MonitorEnded>(entry->event)) ends.push_back(entry->event);
    }
    EXPECT_EQ(ends, (std::vector<kairon::HistoryEvent>{kairon::history::MonitorEnded{kairon::MonitorEnd::close},
                                                       kairon::history::MonitorEnded{kairon::MonitorEnd::unresponsive}}));
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The first page offers both installs, this user's chosen; the protected one lists the PC's
// accounts that are not administrators. Wine's one account is an administrator, so there is none
// to choose and no way on.
TEST_F(GuardTest, TheSetupsFirstPageOffersTheProtectedModeWhichAsksForAStandardAccount) {
    Process setup = Process::launch(env(L"KAIRON_SETUP_EXE"), {});
    const HWND wizard = wait_for_wizard(L"Kairon ", 30s);
    ASSERT_NE(wizard, nullptr);
    HWND protect_choice = nullptr;
    ASSERT_TRUE(poll_until([&] { return (protect_choice = find_child_by_text(wizard, L"このPCを保護する（管理者権限が必要）")) != nullptr; }, 10s));
    const HWND this_user = find_child_by_text(wizard, L"このユーザーだけにインストール（管理者権限は不要）");
    ASSERT_NE(this_user, nullptr);
    EXPECT_EQ(SendMessageW(this_user, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(protect_choice, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    Sleep(300);  // painted
    save_screenshot(wizard, env(L"KAIRON_SCREENS_DIR") + L"\\setup_mode_page.png");

    click(protect_choice);
    ASSERT_TRUE(poll_until([&] { return SendMessageW(protect_choice, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5s));
    const HWND next = find_child_by_text(wizard, L"次へ(&N) >");
    ASSERT_NE(next, nullptr);
    click(next);
    const std::wstring none = L"制限できるアカウントがありません。子どもが使う標準ユーザーのアカウントを作成してから、もう一度セットアップしてください。";
    EXPECT_TRUE(poll_until([&] { return find_child_by_text(wizard, none) != nullptr; }, 30s))
        << [&] { std::string all; for (const std::wstring& text : child_texts(wizard)) all += narrow(text) + " | "; return all; }();
    EXPECT_TRUE(poll_until([&] { return !IsWindowEnabled(next); }, 5s)) << "no way on without an account";
    EXPECT_FALSE(fs::exists(install_dir() / L"KaironGuard.exe")) << "nothing is installed before the last page";
    Sleep(300);
    save_screenshot(wizard, env(L"KAIRON_SCREENS_DIR") + L"\\setup_accounts_page.png");

    // Back on the first page, this user's install is the one that follows again.
    click(find_child_by_text(wizard, L"< 戻る(&B)"));
    HWND this_user_again = nullptr;  // the page's controls are made anew
    ASSERT_TRUE(poll_until([&] {
        return (this_user_again = find_child_by_text(wizard, L"このユーザーだけにインストール（管理者権限は不要）")) != nullptr &&
               is_visible(this_user_again) && IsWindowEnabled(next);
    }, 10s));
    EXPECT_EQ(SendMessageW(find_child_by_text(wizard, L"このPCを保護する（管理者権限が必要）"), BM_GETCHECK, 0, 0), BST_CHECKED)
        << "the choice as it was left";
    click(this_user_again);
    ASSERT_TRUE(poll_until([&] { return SendMessageW(this_user_again, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5s));
    click(next);
    EXPECT_TRUE(poll_until([&] {
        for (const std::wstring& text : child_texts(wizard)) {
            if (text.find(L"このユーザーのために次のフォルダにインストールします。") != std::wstring::npos &&
                text.find(L"\\Programs\\Kairon") != std::wstring::npos) {
                return true;
            }
        }
        return false;
    }, 10s)) << [&] { std::string all; for (const std::wstring& text : child_texts(wizard)) all += narrow(text) + " | "; return all; }();
    setup.terminate();
}

// The password that the setup's page takes reaches the guard in the environment, never on a
// command line; only its hash is kept.
TEST_F(GuardTest, ThePasswordOfTheSetupsPageIsStoredOnlyAsItsHash) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    Process install = Process::launch((install_dir() / L"KaironGuard.exe").wstring(), {L"--install", L"--password-from-setup"},
                                      {{L"KAIRON_SETUP_PASSWORD", L"新しい合言葉"}});
    ASSERT_EQ(install.wait_exit(60s), std::optional<DWORD>(0)) << install.output();
    const std::string stored = narrow(machine_text(L"Software\\OvixApp\\Guard", L"PasswordHash").value_or(L""));
    kairon::SystemCrypto crypto;
    EXPECT_TRUE(kairon::verify_password("新しい合言葉", stored, crypto)) << stored;
    EXPECT_FALSE(kairon::verify_password("合言葉", stored, crypto));
    EXPECT_EQ(stored.find("新しい"), std::string::npos);

    Process without = Process::launch((install_dir() / L"KaironGuard.exe").wstring(), {L"--install", L"--password-from-setup"},
                                      {{L"KAIRON_SETUP_PASSWORD", std::nullopt}});
    EXPECT_EQ(without.wait_exit(60s), std::optional<DWORD>(1)) << "no password from the setup: nothing is set up";
    EXPECT_TRUE(without.wait_for_output("No password from the setup", 5s)) << without.output();
    EXPECT_EQ(narrow(machine_text(L"Software\\OvixApp\\Guard", L"PasswordHash").value_or(L"")), stored);
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The guard keeps the zone it saw; started again in another zone, it tells the change.
TEST_F(GuardTest, StartedAgainInAnotherZoneTheGuardTellsTheChange) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    DYNAMIC_TIME_ZONE_INFORMATION in_force{};
    ASSERT_NE(GetDynamicTimeZoneInformation(&in_force), TIME_ZONE_ID_INVALID);
    const std::string zone = narrow(in_force.TimeZoneKeyName);
    const fs::path seen = data_folder() / L"guard.clock";
    ASSERT_TRUE(poll_until([&] { return fs::exists(seen) && read_file(seen).find(zone) != std::string::npos; }, 10s)) << guard_log();

    Process stop = Process::launch((install_dir() / L"KaironGuard.exe").wstring(), {L"--stop"});
    ASSERT_EQ(stop.wait_exit(60s), std::optional<DWORD>(0)) << stop.output();
    write_file(seen, R"({"zone":"Hawaiian Standard Time","latest":1})");
    ASSERT_TRUE(start_guard());
    const kairon::HistoryEvent changed = kairon::history::TimeZoneChanged{"Hawaiian Standard Time", zone};
    EXPECT_TRUE(poll_until([&] {
        const auto entries = kairon::read_history(data_folder()).entries;
        return std::ranges::count(entries, changed, &kairon::HistoryEntry::event) == 1;
    }, 15s)) << guard_log();
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
    EXPECT_FALSE(fs::exists(seen)) << "removed with the settings";
}

// Windows in Safe Mode: the guard, registered for it, records the start and keeps its monitor as
// always. Wine has no Safe Mode; the value that Windows sets in it stands in.
TEST_F(GuardTest, StartedInSafeModeTheGuardSaysSoAndKeepsItsMonitor) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    EXPECT_TRUE(machine_key_exists(L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\KaironGuard"));
    EXPECT_TRUE(machine_key_exists(L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\KaironGuard"));
    HWND before = nullptr;
    ASSERT_TRUE(poll_until([&] { return (before = monitor_window()) != nullptr; }, 20s)) << guard_log();
    const DWORD first = window_pid(before);
    Process stop = Process::launch((install_dir() / L"KaironGuard.exe").wstring(), {L"--stop"});
    ASSERT_EQ(stop.wait_exit(60s), std::optional<DWORD>(0)) << stop.output();
    HKEY option = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Option", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &option, nullptr),
              ERROR_SUCCESS);
    const DWORD minimal = 1;
    EXPECT_EQ(RegSetValueExW(option, L"OptionValue", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&minimal), sizeof minimal), ERROR_SUCCESS);
    RegCloseKey(option);
    // Gone again however the test ends: the later tests start the guard outside Safe Mode.
    struct RemoveOption {
        ~RemoveOption() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Option", KEY_WOW64_64KEY, 0); }
    } remove_option;
    EXPECT_TRUE(start_guard());
    const kairon::HistoryEvent safe_mode = kairon::history::SafeModeStart{};
    EXPECT_TRUE(poll_until([&] {
        const auto entries = kairon::read_history(data_folder()).entries;
        return std::ranges::count(entries, safe_mode, &kairon::HistoryEntry::event) == 1;
    }, 15s)) << guard_log();
    EXPECT_TRUE(poll_until([&] {
        const HWND monitor = monitor_window();
        return monitor != nullptr && window_pid(monitor) != first;
    }, 20s)) << "a monitor of its own, as always\n" << guard_log();
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The rules are read in the zone the settings were saved in, not in the PC's: a rule at the PC's
// hours does nothing, one at the saved zone's hours brings the countdown.
TEST_F(GuardTest, TheRulesAreReadInTheZoneTheyWereSavedIn) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    DYNAMIC_TIME_ZONE_INFORMATION in_force{};
    ASSERT_NE(GetDynamicTimeZoneInformation(&in_force), TIME_ZONE_ID_INVALID);
    const std::string here = narrow(in_force.TimeZoneKeyName);
    if (!env(L"KAIRON_EXPECTED_ZONE").empty()) {
        EXPECT_EQ(here, narrow(env(L"KAIRON_EXPECTED_ZONE"))) << "the session's zone";
    }
    const std::string saved = here == "Tokyo Standard Time" ? "Hawaiian Standard Time" : "Tokyo Standard Time";
    const std::optional<kairon::TimeZone> zone = kairon::system_time_zone(saved);
    ASSERT_TRUE(zone.has_value());
    const kairon::LocalDateTime there = kairon::local_time_in(*zone, static_cast<double>(std::time(nullptr)));
    kairon::RuleRecord at_saved_hours = rule_from_now(30);
    const auto two_digits = [](int value) { return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10); };
    at_saved_hours.start_hour = two_digits(there.hour());
    at_saved_hours.start_minute = two_digits(there.minute());
    const int end = (there.minutes_of_day() + 30) % (24 * 60);
    at_saved_hours.end_hour = two_digits(end / 60);
    at_saved_hours.end_minute = two_digits(end % 60);

    kairon::SettingsRecord record;
    record.countdown_seconds = 300;
    record.action_type = "lock";
    record.time_zone = saved;
    record.rules = {rule_from_now(30)};  // the PC's own hours
    write_file(data_folder() / L"Kairon.json", kairon::format_settings_file(record));
    Sleep(10'000);
    EXPECT_EQ(find_window(countdown_title), nullptr) << "a rule at the PC's hours, " << here << ", is not in force in " << saved;

    record.rules = {at_saved_hours};
    write_file(data_folder() / L"Kairon.json", kairon::format_settings_file(record));
    EXPECT_NE(wait_for_window(countdown_title, 30s), nullptr) << "the saved zone's hours, " << saved << "\n" << guard_log();
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The holiday download's test settings are the administrator's in protected mode: HKLM's, never
// the child's HKCU.
TEST_F(GuardTest, TheDownloadsTestServerIsTakenFromTheMachineKeyOnly) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    struct Lines : kairon::Console {
        void print_line(std::string_view line) override { text += std::string(line) + "\n"; }
        std::string text;
    } console;
    const auto names_test_server = [&] {
        const std::vector<std::string> urls = kairon::holiday_download_source(console).urls;
        return std::ranges::any_of(urls, [](const std::string& url) { return url.find("127.0.0.1:8443") != std::string::npos; });
    };
    ASSERT_EQ(kairon::write_registry_string("Software\\OvixApp", "HolidayCsvHost", "127.0.0.1:8443"), std::nullopt);
    EXPECT_FALSE(names_test_server()) << "the user's own value is ignored";
    kairon::delete_registry_value("Software\\OvixApp", "HolidayCsvHost");
    HKEY machine = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\OvixApp", 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &machine), ERROR_SUCCESS);
    const std::wstring host = L"127.0.0.1:8443";
    EXPECT_EQ(RegSetValueExW(machine, L"HolidayCsvHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
                             static_cast<DWORD>((host.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(machine);
    EXPECT_TRUE(names_test_server()) << "the administrator's value counts\n" << console.text;
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The holiday file is the guard's: the monitor's download hands the file to the guard, which
// writes the data folder's and records it; content the strict reader refuses changes nothing.
TEST_F(GuardTest, TheHolidayDownloadLandsThroughTheGuardAndARefusedFileChangesNothing) {
    if (!e2e::local_https_server_available()) GTEST_SKIP() << "no python3 or openssl for the local HTTPS server";
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    e2e::LocalHttpsServer server;
    const std::string served = "月日,名称\r\n2027/1/1,元日\r\n2027/1/11,成人の日\r\n2027/2/11,建国記念の日\r\n";
    server.set_routes({{std::string(e2e::holiday_first_path), {.body = served}}});
    HKEY machine = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\OvixApp", 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &machine), ERROR_SUCCESS);
    for (const auto& [name, value] : {std::pair<const wchar_t*, std::wstring>{L"HolidayCsvHost", widen(server.host())},
                                      {L"HolidayCsvTestRoot", server.root_certificate().wstring()}}) {
        EXPECT_EQ(RegSetValueExW(machine, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(machine);
    // An old file brings the monitor's prompt at its next start.
    const fs::path holidays = data_folder() / L"syukujitsu.csv";
    write_file(holidays, "2020/1/1,元日\r\n");
    HWND monitor = nullptr;
    ASSERT_TRUE(poll_until([&] { return (monitor = monitor_window()) != nullptr; }, 20s)) << guard_log();
    Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe", {L"/f", L"/pid", std::to_wstring(window_pid(monitor))})
        .wait_exit(20s);

    const HWND prompt = wait_for_message_box(L"祝日ファイル更新の確認", 30s);
    ASSERT_NE(prompt, nullptr) << guard_log();
    press_message_box_button(prompt, IDYES);
    const HWND done = wait_for_message_box(L"祝日ファイル更新", 30s);
    ASSERT_NE(done, nullptr) << guard_log() << server.log();
    save_screenshot(done, env(L"KAIRON_SCREENS_DIR") + L"\\guard_holiday_done.png");
    press_message_box_button(done, IDOK);
    EXPECT_EQ(read_file(holidays), "\xEF\xBB\xBF" + served) << "written by the guard, UTF-8 with a byte-order mark";
    const auto updates = [] {
        return std::ranges::count(kairon::read_history(data_folder()).entries, kairon::HistoryEvent(kairon::history::HolidayUpdated{3}),
                                  &kairon::HistoryEntry::event);
    };
    EXPECT_EQ(updates(), 1) << "recorded once, by the guard";

    const std::string refused = exchange(nlohmann::json{{"type", "save_holidays"}, {"text", "いつでも,休み\r\n"}}.dump() + "\n");
    EXPECT_TRUE(refused.starts_with(R"({"ok":false,"error":"not a holiday file: )")) << refused;
    EXPECT_EQ(exchange(nlohmann::json{{"type", "save_holidays"}, {"path", "C:\\\\Users\\\\all.csv"}}.dump() + "\n"),
              R"({"ok":false,"error":"a path where the holiday file's content belongs"})");
    EXPECT_EQ(read_file(holidays), "\xEF\xBB\xBF" + served) << "nothing changed";
    EXPECT_EQ(updates(), 1);
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The guard alone knows the password: the countdown's dialog sends each entry to it, and after
// five wrong entries in a row the session waits, also with the right one.
TEST_F(GuardTest, TheCountdownsPasswordIsTheGuardsAndFiveWrongEntriesMakeTheSessionWait) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    lock_in(300);
    const HWND countdown = wait_for_window(countdown_title, 30s);
    ASSERT_NE(countdown, nullptr) << "the guard's monitor reads the data folder";

    // Five wrong entries straight over the channel, as any program of the session may send them.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(exchange(R"({"type":"check_password","password":"違う","where":"extend"})" "\n"), R"({"ok":true,"right":false})");
    }
    const HWND extend = button_of(countdown, L"10分延長");
    ASSERT_NE(extend, nullptr) << guard_log();
    click(extend);
    const HWND dialog = wait_for_window(L"パスワード認証", 10s);
    ASSERT_NE(dialog, nullptr) << guard_log();
    const HWND entry = find_child_by_class(dialog, L"Edit");
    type_text(entry, L"合言葉");
    press_return(entry);
    EXPECT_TRUE(poll_until([&] {
        for (const std::wstring& text : child_texts(dialog)) {
            if (text.starts_with(L"パスワードの入力が多すぎます。") && text.ends_with(L"秒後にもう一度お試しください。")) return true;
        }
        return false;
    }, 15s)) << "the sixth entry, right as it is, is refused\n" << [&] { std::string all; for (const std::wstring& text : child_texts(dialog)) all += narrow(text) + " | "; return all; }()
             << guard_log();
    save_screenshot(dialog, env(L"KAIRON_SCREENS_DIR") + L"\\guard_password_wait.png");
    EXPECT_TRUE(fs::exists(data_folder() / L"guard.state")) << "the count outlives the guard";

    // After the wait the right entry extends.
    Sleep(30'500);
    type_text(entry, L"合言葉");
    press_return(entry);
    const HWND box = wait_for_message_box(L"一時延長", 20s);
    ASSERT_NE(box, nullptr);
    press_message_box_button(box, IDOK);
    const auto entries = kairon::read_history(data_folder()).entries;
    EXPECT_EQ(std::ranges::count(entries, kairon::HistoryEvent(kairon::history::PasswordRefused{kairon::PasswordPlace::extend}),
                                 &kairon::HistoryEntry::event),
              5)
        << "the guard records each wrong entry";
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The countdown is the guard's: ending its monitor again and again does not put the action off,
// and when the monitor cannot take it (here it is suspended just before its end) the guard takes
// it at the deadline and says so.
TEST_F(GuardTest, FiveForcedEndsDoNotPutTheActionOffAndTheGuardTakesItWhenTheMonitorCannot) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    // Long enough for five ends and starts on a busy machine: the action must come at its end all
    // the same, not before the ends are done.
    constexpr int length = 90;
    lock_in(length);
    HWND countdown = wait_for_window(countdown_title, 30s);
    ASSERT_NE(countdown, nullptr);
    for (int end = 0; end < 5; ++end) {
        const DWORD monitor = window_pid(countdown);
        Process taskkill = Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe", {L"/f", L"/pid", std::to_wstring(monitor)});
        EXPECT_EQ(taskkill.wait_exit(20s), std::optional<DWORD>(0));
        // A monitor just started has 15 s for its first sign of life (a start under Wine on a busy
        // machine takes seconds); its countdown follows that sign.
        ASSERT_TRUE(poll_until([&] { return (countdown = countdown_of_another(monitor)) != nullptr; }, 20s, 20ms))
            << "the countdown is shown again by the next monitor (" << end << ")\n" << guard_log();
    }
    // Suspended two seconds before its zero, the monitor can neither act nor be replaced in time.
    ASSERT_TRUE(poll_until([&] { return countdown_digits(countdown).value_or(99) <= 2; }, std::chrono::seconds(length + 10), 20ms));
    suspend(window_pid(countdown));
    const auto line_of = [&](auto is) -> std::optional<kairon::HistoryEntry> {
        for (const kairon::HistoryEntry& entry : kairon::read_history(data_folder()).entries) {
            if (is(entry.event)) return entry;
        }
        return std::nullopt;
    };
    const auto by_guard = [](const kairon::HistoryEvent& event) { return std::holds_alternative<kairon::history::ActionByGuard>(event); };
    ASSERT_TRUE(poll_until([&] { return line_of(by_guard).has_value(); }, 30s)) << guard_log();
    const auto started = line_of([](const kairon::HistoryEvent& event) {
        return std::holds_alternative<kairon::history::CountdownStarted>(event);
    });
    ASSERT_TRUE(started);
    // The first countdown's start and the guard's action, to the second.
    std::int64_t first_start = started->time.unix_seconds();
    for (const kairon::HistoryEntry& entry : kairon::read_history(data_folder()).entries) {
        if (std::holds_alternative<kairon::history::CountdownStarted>(entry.event)) first_start = std::min(first_start, entry.time.unix_seconds());
    }
    const kairon::HistoryEntry action = *line_of(by_guard);
    EXPECT_LE(action.time.unix_seconds() - first_start, length + 2) << "the countdown's length plus 2 s";
    EXPECT_EQ(std::get<kairon::history::ActionByGuard>(action.event).action, kairon::HistoryAction::lock);
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

// The manager opens to the guard's password and to the guard's token only: a token written by
// hand, with its file, brings the gate; the unlock through the guard opens the manager at once.
TEST_F(GuardTest, TheGateAndTheUnlockGoThroughTheGuardAndAHandWrittenTokenOpensNothing) {
    ASSERT_EQ(protect(), std::optional<DWORD>(0));
    lock_in(300);
    HWND countdown = wait_for_window(countdown_title, 30s);
    ASSERT_NE(countdown, nullptr);

    // As the per-user manager would take it: a fresh token file and the same token on the command line.
    const std::string forged(43, 'F');
    const fs::path own_folder = fs::path(env(L"LOCALAPPDATA")) / L"Kairon";
    fs::create_directories(own_folder);
    write_file(own_folder / L"ovix_unlock_auth.json", kairon::format_token_file(forged, static_cast<double>(std::time(nullptr))));
    Process forged_start = Process::launch((install_dir() / L"Kairon.exe").wstring(),
                                           {L"--from-ovix-unlock", L"--unlock-token", widen(forged)});
    HWND gate = wait_for_window(L"パスワード認証", 20s, forged_start.pid());
    ASSERT_NE(gate, nullptr) << "the token opened nothing: the gate asks";
    HWND entry = find_child_by_class(gate, L"Edit");
    type_text(entry, L"違う");
    press_return(entry);
    EXPECT_TRUE(poll_until([&] { return find_child_by_text(gate, L"パスワードが違います。") != nullptr; }, 15s));
    type_text(entry, L"合言葉");
    press_return(entry);
    const HWND opened = wait_for_window(manager_title, 20s, forged_start.pid());
    ASSERT_NE(opened, nullptr) << "the guard's password opens it";
    // The basic tab shows the mode; the log-on start is the guard's, on and not to be switched off.
    EXPECT_TRUE(poll_until([&] { return find_child_by_text(opened, L"保護モード：有効") != nullptr; }, 10s));
    const HWND log_on = find_child_by_text(opened, L"Windowsログイン時に監視を開始");
    ASSERT_NE(log_on, nullptr);
    EXPECT_FALSE(IsWindowEnabled(log_on));
    EXPECT_EQ(SendMessageW(log_on, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_NE(find_child_by_text(opened, L"保護モードでは保護サービスが監視を起動します。"), nullptr);
    EXPECT_TRUE(poll_until([&] { return is_visible(opened); }, 10s));
    Sleep(500);  // its first painting
    save_screenshot(opened, env(L"KAIRON_SCREENS_DIR") + L"\\guard_manager_basic_tab.png");
    // Its save goes through the guard, which writes the data folder's file and records it.
    const std::string before = read_file(data_folder() / L"Kairon.json");
    click(button_of(opened, L"保存して監視を開始"));
    const auto saved = [&] {
        for (const kairon::HistoryEntry& entry : kairon::read_history(data_folder()).entries) {
            if (std::holds_alternative<kairon::history::SettingsSaved>(entry.event)) return true;
        }
        return false;
    };
    EXPECT_TRUE(poll_until(saved, 20s)) << guard_log();
    EXPECT_NE(read_file(data_folder() / L"Kairon.json"), before) << "written by the guard in the manager's form";
    close_window(opened);
    EXPECT_TRUE(forged_start.wait_exit(20s).has_value());
    fs::remove_all(own_folder);

    // The unlock: the guard checks the entry and starts the manager itself, which opens at once.
    countdown = wait_for_window(countdown_title, 30s);
    ASSERT_NE(countdown, nullptr);
    click(button_of(countdown, L"解除"));
    gate = wait_for_window(L"パスワード認証", 10s);
    ASSERT_NE(gate, nullptr);
    entry = find_child_by_class(gate, L"Edit");
    type_text(entry, L"合言葉");
    press_return(entry);
    const HWND manager = wait_for_window(manager_title, 30s);
    ASSERT_NE(manager, nullptr) << guard_log();
    EXPECT_EQ(find_window(L"パスワード認証"), nullptr) << "no gate after the unlock";
    EXPECT_TRUE(poll_until([&] { return is_visible(manager); }, 10s));
    Sleep(500);  // its first painting
    save_screenshot(manager, env(L"KAIRON_SCREENS_DIR") + L"\\guard_unlocked_manager.png");
    // Its close ends the session's wait: the monitor is back with the countdown.
    close_window(manager);
    EXPECT_NE(wait_for_window(countdown_title, 30s), nullptr) << guard_log();
    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
}

}  // namespace
}  // namespace e2e
