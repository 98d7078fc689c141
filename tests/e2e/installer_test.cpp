// The setup program and its uninstaller, run as a parent runs them, in a Wine prefix of their own:
// what lands where, what an update keeps, what an uninstall removes and what it leaves.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/history_file.h"
#include "core/monitor_gap.h"
#include "driver.h"
#include "os/win32/win32_registry.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* uninstall_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kairon";
constexpr const char* run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* settings_key = "Software\\OvixApp";

std::wstring version() { return env(L"KAIRON_VERSION"); }
std::wstring setup_title() { return L"Kairon " + version() + L" セットアップ"; }
std::wstring uninstall_title() { return L"Kairon " + version() + L" アンインストール"; }
std::wstring manager_title() { return L"Kairon（Ver " + version() + L"）"; }

fs::path local_app_data() { return env(L"LOCALAPPDATA"); }
fs::path install_dir() { return local_app_data() / L"Programs" / L"Kairon"; }
fs::path config_dir() { return local_app_data() / L"Kairon"; }
fs::path flag_file() { return config_dir() / L"first_launch_prompt.flag"; }
fs::path settings_file() { return config_dir() / L"Kairon.json"; }
fs::path holiday_file() { return config_dir() / L"syukujitsu.csv"; }

fs::path start_menu_shortcut() {
    wchar_t programs[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs))) return {};
    return fs::path(programs) / L"Kairon.lnk";
}

// The program a shortcut starts, or nothing when it cannot be read.
std::optional<fs::path> shortcut_target(const fs::path& link) {
    std::optional<fs::path> target;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return target;
    IShellLinkW* shell_link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell_link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
                SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0))) {
                target = fs::path(path);
            }
            file->Release();
        }
        shell_link->Release();
    }
    CoUninitialize();
    return target;
}

bool registry_key_exists(const char* subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::optional<DWORD> registry_dword(const char* subkey, const char* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, subkey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

void delete_registry_tree(const char* subkey) {
    RegDeleteTreeA(HKEY_CURRENT_USER, subkey);
    RegDeleteKeyA(HKEY_CURRENT_USER, subkey);
}

// The product version of a file's version resource as "major.minor", or the empty text.
std::wstring product_version(const fs::path& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info) return {};
    return std::to_wstring(HIWORD(info->dwProductVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwProductVersionMS));
}

// Whether a PE file still carries symbols: COFF symbols or DWARF sections (.debug_*). Section
// names longer than eight characters are written as "/<offset>" into the string table that
// follows the symbols; a stripped file keeps only that table, for its .gnu_debuglink section.
bool carries_symbols(const fs::path& file) {
    const std::string bytes = read_file(file);
    const auto at = [&](std::size_t offset, std::size_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
    if (!at(0, sizeof(IMAGE_DOS_HEADER))) return true;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    if (!at(static_cast<std::size_t>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS64))) return true;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
    if (nt->FileHeader.NumberOfSymbols != 0) return true;
    const std::size_t strings = nt->FileHeader.PointerToSymbolTable;
    const auto* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        std::string name(reinterpret_cast<const char*>(section->Name),
                         strnlen(reinterpret_cast<const char*>(section->Name), IMAGE_SIZEOF_SHORT_NAME));
        if (name.rfind('/', 0) == 0 && strings != 0) {
            const std::size_t offset = strings + std::stoul(name.substr(1));
            if (!at(offset, 1)) return true;
            name = std::string(bytes.c_str() + offset);
        }
        if (name.rfind(".debug", 0) == 0) return true;
    }
    return false;
}

// Each entry of a folder with what tells one file from another: a file put in place of another
// has another file index, even with the same bytes.
std::map<std::string, std::string> folder_state(const fs::path& folder) {
    std::map<std::string, std::string> state;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::string stamp = "unreadable";
        const HANDLE file = CreateFileW(entry.path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info)) {
            const auto join = [](DWORD high, DWORD low) { return std::to_string(static_cast<std::uint64_t>(high) << 32 | low); };
            stamp = "file " + join(info.nFileIndexHigh, info.nFileIndexLow) + ", " + join(info.nFileSizeHigh, info.nFileSizeLow) +
                    " bytes, written " + join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
        }
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        state[narrow(entry.path().filename().wstring())] = stamp;
    }
    return state;
}

std::vector<std::string> names_in(const std::map<std::string, std::string>& state) {
    std::vector<std::string> names;
    for (const auto& [name, stamp] : state) names.push_back(name);
    return names;
}

// Another program that has a file open: a virus scanner, or a copy of a program that is running
// (a program's image is open for reading and execution, shared for reading and deletion).
class HeldOpen {
public:
    HeldOpen(const fs::path& file, DWORD share)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen() { release(); }

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (held()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

std::wstring process_image(DWORD pid) {
    std::wstring image;
    if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t path[MAX_PATH * 2] = {};
        DWORD size = static_cast<DWORD>(std::size(path));
        if (QueryFullProcessImageNameW(process, 0, path, &size)) image.assign(path, size);
        CloseHandle(process);
    }
    return image;
}

bool is_reparse_point(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool exists_as_entry(const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Wine gives a Windows path's place in the Linux file system; Windows has no such function.
std::optional<std::string> unix_path(const fs::path& windows_path) {
    using Function = char*(CDECL*)(LPCWSTR);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return std::nullopt;
    const auto convert = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
    if (!convert) return std::nullopt;
    char* converted = convert(windows_path.c_str());
    if (!converted) return std::nullopt;
    std::string result(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

// Runs a Linux program (KAIRON_LN, KAIRON_RM) on Linux paths, as Wine starts one; Wine hands back
// no handle worth waiting on, so the caller watches for the result.
bool start_linux_program(const wchar_t* variable, const std::vector<std::string>& args) {
    std::wstring program = L"Z:" + env(variable);
    if (program == L"Z:") return false;
    for (wchar_t& c : program) {
        if (c == L'/') c = L'\\';
    }
    std::wstring command_line = L"\"" + program + L"\"";
    for (const std::string& argument : args) command_line += L" \"" + widen(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    return true;
}

// A junction to another folder, as anyone may make one inside their own folders. Windows makes it
// with "mklink /J". Wine 8 cannot (its mklink fails because FSCTL_SET_REPARSE_POINT is not
// supported, and CreateSymbolicLinkW returns TRUE without making anything), but it shows a Linux
// symbolic link to a folder as a folder that is a reparse point, as a junction is; and neither
// RemoveDirectoryW nor DeleteFileW removes such a link there, so the link goes through Linux too.
class Junction {
public:
    Junction(fs::path link, const fs::path& target) : link_(std::move(link)) {
        Process mklink = Process::launch(L"C:\\windows\\system32\\cmd.exe", {L"/c", L"mklink", L"/J", link_.wstring(), target.wstring()});
        mklink.wait_exit(20s);
        if (made()) return;
        const auto link_on_linux = unix_path(link_);
        const auto target_on_linux = unix_path(target);
        if (link_on_linux && target_on_linux && start_linux_program(L"KAIRON_LN", {"-s", *target_on_linux, *link_on_linux})) {
            linux_link_ = *link_on_linux;
            poll_until([&] { return made(); }, 10s);
        }
    }
    Junction(const Junction&) = delete;
    Junction& operator=(const Junction&) = delete;
    // The link alone goes, even when its target has gone.
    ~Junction() {
        if (linux_link_.empty()) {
            RemoveDirectoryW(link_.c_str());
        } else if (start_linux_program(L"KAIRON_RM", {linux_link_})) {
            poll_until([&] { return !listed(link_); }, 10s);
        }
    }

    bool made() const { return is_reparse_point(link_); }

private:
    static bool listed(const fs::path& path) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        FindClose(search);
        return true;
    }

    fs::path link_;
    std::string linux_link_;
};

// The setup's own message box with "再試行" and "キャンセル" (its wizard has the same title).
HWND wait_for_retry_box(DWORD pid, std::chrono::milliseconds timeout) {
    struct Search {
        DWORD pid;
        std::wstring title;
        HWND found;
    } search{pid, setup_title(), nullptr};
    poll_until(
        [&] {
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto* search = reinterpret_cast<Search*>(data);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    if (owner != search->pid || !IsWindowVisible(window) || window_text(window) != search->title ||
                        GetDlgItem(window, IDRETRY) == nullptr) {
                        return TRUE;
                    }
                    search->found = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout);
    return search.found;
}

class InstallerTest : public ::testing::Test {
protected:
    ~InstallerTest() override {
        // Whatever a test left: a wizard still open (it would keep the test's output open), the
        // programs, their entries and the settings.
        for (const std::wstring& title : {setup_title(), uninstall_title(), manager_title()}) {
            while (const HWND window = find_wizard(title)) {
                const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, window_pid(window));
                if (!process) break;
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 5000);
                CloseHandle(process);
            }
        }
        if (fs::exists(install_dir() / L"uninstall.exe")) uninstall({L"/S", L"/REMOVESETTINGS"});
        // A monitor that the setup started and no uninstall ended.
        while (const HWND monitor = monitor_window()) {
            const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, window_pid(monitor));
            if (!process) break;
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        std::error_code ignored;
        fs::remove_all(install_dir(), ignored);
        fs::remove_all(config_dir(), ignored);
        fs::remove(start_menu_shortcut(), ignored);
        delete_registry_tree(uninstall_key);
        delete_registry_tree(settings_key);
        kairon::delete_registry_value(run_key, "OvixApp");
    }

    static std::optional<DWORD> run_setup(const std::vector<std::wstring>& args) {
        Process setup = Process::launch(env(L"KAIRON_SETUP_EXE"), args);
        return setup.wait_exit(120s);
    }

    // The uninstaller copies itself to the temporary folder, starts the copy and ends at once;
    // the uninstall is over when its own file and its entry are gone.
    static bool uninstall(const std::vector<std::wstring>& args) {
        Process uninstaller = Process::launch((install_dir() / L"uninstall.exe").wstring(), args);
        if (uninstaller.wait_exit(60s) != std::optional<DWORD>(0)) return false;
        return poll_until([] { return !fs::exists(install_dir() / L"uninstall.exe") && !registry_key_exists(uninstall_key); },
                          60s);
    }

    static HWND monitor_window() { return find_window(L"KaironApp", 0, L"KaironUiWindow", Visibility::any); }

    static HWND wait_for_monitor_window() {
        HWND monitor = nullptr;
        poll_until([&] { return (monitor = monitor_window()) != nullptr; }, 20s);
        return monitor;
    }

    // An installation with settings without rules and the installed monitor running, as after a
    // log-on; the first-launch offer is gone.
    static Process install_and_start_the_monitor() {
        if (run_setup({L"/S"}) != std::optional<DWORD>(0)) throw std::runtime_error("the first install failed");
        fs::remove(flag_file());
        write_file(settings_file(), "{\"auto_start\": false, \"rules\": []}");
        Process monitor = Process::launch((install_dir() / L"Ovix.exe").wstring(), {});
        if (!wait_for_monitor_window()) throw std::runtime_error("the installed monitor did not start");
        return monitor;
    }

    static DWORD window_pid(HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        return pid;
    }

    static std::wstring screenshot_path(const std::wstring& name) { return env(L"KAIRON_SCREENS_DIR") + L"\\" + name; }

    // The wizard of the interactive setup that runs, once its "インストール" has been clicked, or null.
    // Its first page has this user's install chosen already.
    static HWND click_install() {
        const HWND wizard = wait_for_wizard(setup_title(), 30s);
        HWND next = nullptr;
        HWND this_user = nullptr;
        if (!wizard || !poll_until([&] {
                return (next = find_child_by_text(wizard, L"次へ(&N) >")) != nullptr && is_visible(next) &&
                       (this_user = find_child_by_text(wizard, L"このユーザーだけにインストール（管理者権限は不要）")) != nullptr;
            }, 10s)) {
            return nullptr;
        }
        if (SendMessageW(this_user, BM_GETCHECK, 0, 0) != BST_CHECKED) return nullptr;
        click(next);
        HWND install = nullptr;
        if (!poll_until([&] { return (install = find_child_by_text(wizard, L"インストール(&I)")) != nullptr && is_visible(install); }, 10s)) {
            return nullptr;
        }
        click(install);
        return wizard;
    }
};

TEST_F(InstallerTest, ASilentInstallPutsEverythingInPlaceAndASilentUninstallKeepsTheSettings) {
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));

    for (const wchar_t* program : {L"Kairon.exe", L"Ovix.exe"}) {
        const fs::path file = install_dir() / program;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(product_version(file), version()) << file;
        EXPECT_FALSE(carries_symbols(file)) << file << " ships stripped";
    }
    EXPECT_EQ(product_version(env(L"KAIRON_SETUP_EXE")), version());
    EXPECT_TRUE(fs::exists(install_dir() / L"uninstall.exe"));
    EXPECT_EQ(shortcut_target(start_menu_shortcut()), std::optional<fs::path>(install_dir() / L"Kairon.exe"));
    EXPECT_TRUE(fs::exists(flag_file()));

    const std::string dir = narrow(install_dir().wstring());
    EXPECT_EQ(kairon::read_registry_string(uninstall_key, "DisplayName"), std::optional<std::string>("Kairon"));
    EXPECT_EQ(kairon::read_registry_string(uninstall_key, "DisplayVersion"), std::optional<std::string>(narrow(version())));
    EXPECT_EQ(kairon::read_registry_string(uninstall_key, "Publisher"), std::optional<std::string>("Kairon"));
    EXPECT_EQ(kairon::read_registry_string(uninstall_key, "DisplayIcon"), std::optional<std::string>(dir + "\\Kairon.exe,0"));
    EXPECT_EQ(kairon::read_registry_string(uninstall_key, "UninstallString"),
              std::optional<std::string>("\"" + dir + "\\uninstall.exe\""));
    EXPECT_EQ(kairon::read_registry_string(uninstall_key, "QuietUninstallString"),
              std::optional<std::string>("\"" + dir + "\\uninstall.exe\" /S"));
    const std::optional<DWORD> size_kb = registry_dword(uninstall_key, "EstimatedSize");
    ASSERT_TRUE(size_kb.has_value());
    EXPECT_GT(*size_kb, 100u) << "both programs, in KB";

    // The installed manager starts from there and offers to set a password.
    {
        Process manager = Process::launch((install_dir() / L"Kairon.exe").wstring(), {});
        const HWND main = wait_for_window(manager_title(), 30s, manager.pid());
        ASSERT_NE(main, nullptr);
        const HWND offer = wait_for_window(L"パスワード変更・解除", 10s, manager.pid());
        ASSERT_NE(offer, nullptr) << "the first-launch offer";
        click(find_child_by_text(offer, L"キャンセル"));
        EXPECT_TRUE(wait_for_window_gone(offer, 5s));
        close_window(main);
        ASSERT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));
    }

    // What the parent set up meanwhile: settings, a password and the log-on start of this copy.
    write_file(settings_file(), "{\"auto_start\": true}");
    ASSERT_FALSE(kairon::write_registry_string(settings_key, "PasswordHash", "stored"));
    ASSERT_FALSE(kairon::write_registry_string(run_key, "OvixApp", "\"" + dir + "\\Ovix.exe\""));

    ASSERT_TRUE(uninstall({L"/S"}));
    EXPECT_FALSE(fs::exists(install_dir() / L"Kairon.exe"));
    EXPECT_FALSE(fs::exists(install_dir() / L"Ovix.exe"));
    EXPECT_FALSE(fs::exists(install_dir())) << "the emptied folder goes too";
    EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    EXPECT_FALSE(registry_key_exists(uninstall_key));
    EXPECT_EQ(kairon::read_registry_string(run_key, "OvixApp"), std::nullopt);
    EXPECT_EQ(read_file(settings_file()), "{\"auto_start\": true}");
    EXPECT_EQ(kairon::read_registry_string(settings_key, "PasswordHash"), std::optional<std::string>("stored"));
}

TEST_F(InstallerTest, AnUpdateReplacesARunningMonitorAndKeepsTheSettings) {
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    const std::string settings = "{\"auto_start\": false, \"countdown_seconds\": 42, \"rules\": []}";
    write_file(settings_file(), settings);
    Process old_monitor = Process::launch((install_dir() / L"Ovix.exe").wstring(), {});
    ASSERT_TRUE(poll_until([] { return monitor_window() != nullptr; }, 20s));

    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    EXPECT_TRUE(old_monitor.wait_exit(10s).has_value()) << "the old monitor was ended";
    HWND new_monitor = nullptr;
    EXPECT_TRUE(poll_until([&] { return (new_monitor = monitor_window()) != nullptr; }, 20s)) << "and the new one started";
    EXPECT_NE(window_pid(new_monitor), old_monitor.pid());
    EXPECT_EQ(read_file(settings_file()), settings);
    // The setup ends the monitor with its own message: the history tells an update, not a close
    // request, and the new monitor finds no gap.
    std::vector<kairon::HistoryEvent> events;
    EXPECT_TRUE(poll_until(
        [&] {
            events.clear();
            for (const auto& entry : kairon::read_history(config_dir()).entries) events.insert(events.begin(), entry.event);
            return std::ranges::count(events, kairon::HistoryEvent(kairon::history::MonitorStarted{})) == 2;
        },
        10s));
    EXPECT_EQ(events, (std::vector<kairon::HistoryEvent>{kairon::history::MonitorStarted{},
                                                         kairon::history::MonitorStopped{kairon::StopReason::exit},
                                                         kairon::history::MonitorStarted{}}));

    // A log-on entry that names another copy of the monitor is not this installation's to remove.
    ASSERT_FALSE(kairon::write_registry_string(run_key, "OvixApp", "\"C:\\Other\\Ovix.exe\""));
    ASSERT_TRUE(uninstall({L"/S"}));
    EXPECT_TRUE(poll_until([] { return monitor_window() == nullptr; }, 10s)) << "the uninstall ends the monitor";
    EXPECT_EQ(kairon::read_registry_string(run_key, "OvixApp"), std::optional<std::string>("\"C:\\Other\\Ovix.exe\""));
    EXPECT_EQ(read_file(settings_file()), settings);
}

TEST_F(InstallerTest, AnOpenManagerStopsASilentInstallBeforeAnythingChanges) {
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    fs::remove(flag_file());
    // A stand-in for the installed monitor, so that a replacement would show.
    write_file(install_dir() / L"Ovix.exe", "old monitor");
    Process manager = Process::launch((install_dir() / L"Kairon.exe").wstring(), {});
    const HWND main = wait_for_window(manager_title(), 30s, manager.pid());
    ASSERT_NE(main, nullptr);

    EXPECT_EQ(run_setup({L"/S"}), std::optional<DWORD>(2));
    EXPECT_EQ(read_file(install_dir() / L"Ovix.exe"), "old monitor");
    EXPECT_FALSE(fs::exists(flag_file()));
    EXPECT_TRUE(manager.running());

    close_window(main);
    ASSERT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    EXPECT_NE(read_file(install_dir() / L"Ovix.exe"), "old monitor");
}

TEST_F(InstallerTest, AnUninstallAskedToRemoveTheSettingsRemovesThemAll) {
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    write_file(settings_file(), "{}");
    write_file(config_dir() / L"syukujitsu.csv", "2026/1/1,元日\r\n");
    ASSERT_FALSE(kairon::write_registry_string(settings_key, "PasswordHash", "stored"));

    ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
    EXPECT_FALSE(fs::exists(config_dir()));
    EXPECT_FALSE(registry_key_exists(settings_key));
    EXPECT_EQ(kairon::read_registry_string(settings_key, "PasswordHash"), std::nullopt);
}

TEST_F(InstallerTest, ASilentUpdateThatMeetsAnObstacleChangesNothingAndLeavesTheMonitorAsItWas) {
    Process monitor = install_and_start_the_monitor();
    const DWORD monitor_pid = window_pid(monitor_window());
    ASSERT_EQ(monitor_pid, monitor.pid());

    const struct {
        const char* obstacle;
        std::function<std::shared_ptr<void>()> put_in_place;
    } obstacles[] = {
        {"an open manager",
         [] {
             auto manager = std::make_shared<Process>(Process::launch((install_dir() / L"Kairon.exe").wstring(), {}));
             if (!wait_for_window(manager_title(), 30s, manager->pid())) throw std::runtime_error("the manager did not open");
             return std::shared_ptr<void>(manager);
         }},
        {"Kairon.exe open in another program",
         [] { return std::shared_ptr<void>(std::make_shared<HeldOpen>(install_dir() / L"Kairon.exe", FILE_SHARE_READ)); }},
        {"Ovix.exe open in another program",
         [] { return std::shared_ptr<void>(std::make_shared<HeldOpen>(install_dir() / L"Ovix.exe", FILE_SHARE_READ)); }},
        // As a full disk would, this stops NSIS itself while it writes the new programs.
        {"the new monitor cannot be written",
         [] {
             const fs::path in_the_way = install_dir() / L"Ovix.exe.new";
             fs::create_directory(in_the_way);
             return std::shared_ptr<void>(nullptr, [in_the_way](void*) {
                 std::error_code ignored;
                 fs::remove(in_the_way, ignored);
             });
         }},
    };
    // The running monitor (and an open manager) keep the activity history beside the settings and
    // write it whenever they like; what the setup must leave alone is everything else there.
    const auto settings_state = [] {
        auto state = folder_state(config_dir());
        state.erase(std::string(kairon::HISTORY_FILE));
        state.erase(std::string(kairon::MONITOR_ALIVE_FILE));
        return state;
    };
    for (const auto& row : obstacles) {
        SCOPED_TRACE(row.obstacle);
        const auto programs_before = folder_state(install_dir());
        const auto settings_before = settings_state();
        {
            const std::shared_ptr<void> obstacle = row.put_in_place();
            EXPECT_EQ(run_setup({L"/S"}), std::optional<DWORD>(2));
            EXPECT_TRUE(monitor.running()) << "the monitor was never ended";
            EXPECT_EQ(window_pid(monitor_window()), monitor_pid);
        }
        EXPECT_EQ(folder_state(install_dir()), programs_before) << "no program replaced, no copy left";
        EXPECT_EQ(settings_state(), settings_before) << "no first-launch flag, nothing else";
    }

    // Without an obstacle the same update goes through.
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    EXPECT_TRUE(monitor.wait_exit(10s).has_value());
    EXPECT_NE(window_pid(wait_for_monitor_window()), monitor_pid);
}

// A copy of the monitor that holds Ovix.exe as a running program does (shared for deletion) shows
// only once the monitor of this session is ended: the setup starts that monitor again.
TEST_F(InstallerTest, AnUpdateStoppedAfterEndingTheMonitorStartsItAgain) {
    Process monitor = install_and_start_the_monitor();
    const auto programs_before = folder_state(install_dir());
    HeldOpen running_copy(install_dir() / L"Ovix.exe", FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_TRUE(running_copy.held());
    const auto monitor_started_again = [&](DWORD ended_pid) {
        HWND again = nullptr;
        return poll_until([&] { return (again = monitor_window()) != nullptr && window_pid(again) != ended_pid; }, 20s) &&
               _wcsicmp(process_image(window_pid(again)).c_str(), (install_dir() / L"Ovix.exe").c_str()) == 0;
    };

    EXPECT_EQ(run_setup({L"/S"}), std::optional<DWORD>(2));
    EXPECT_TRUE(monitor.wait_exit(10s).has_value()) << "it was ended";
    EXPECT_TRUE(monitor_started_again(monitor.pid()));
    EXPECT_EQ(folder_state(install_dir()), programs_before);

    // Interactively the parent is asked, and the monitor runs again while the question waits.
    DWORD shown_pid = window_pid(monitor_window());
    {
        Process setup = Process::launch(env(L"KAIRON_SETUP_EXE"), {});
        const HWND wizard = click_install();
        ASSERT_NE(wizard, nullptr);
        const HWND box = wait_for_retry_box(setup.pid(), 60s);
        ASSERT_NE(box, nullptr);
        const std::wstring question = message_box_text(box);
        EXPECT_EQ(question.rfind(L"Kairon または Ovix が使用中のため、置き換えられません。", 0), 0u) << narrow(question);
        EXPECT_TRUE(monitor_started_again(shown_pid)) << "while the question waits";
        std::this_thread::sleep_for(300ms);  // painted
        EXPECT_TRUE(save_screenshot(nullptr, screenshot_path(L"installer_update_programs_busy.png")));
        press_message_box_button(box, IDCANCEL);
        EXPECT_EQ(setup.wait_exit(30s), std::optional<DWORD>(2));
        EXPECT_TRUE(monitor_window() != nullptr);
        EXPECT_EQ(folder_state(install_dir()), programs_before);
    }

    // Once the other copy has let go, "再試行" updates.
    shown_pid = window_pid(monitor_window());
    {
        Process setup = Process::launch(env(L"KAIRON_SETUP_EXE"), {});
        const HWND wizard = click_install();
        ASSERT_NE(wizard, nullptr);
        const HWND box = wait_for_retry_box(setup.pid(), 60s);
        ASSERT_NE(box, nullptr);
        running_copy.release();
        press_message_box_button(box, IDRETRY);
        HWND run_box = nullptr;
        ASSERT_TRUE(poll_until([&] { return (run_box = find_child_by_text(wizard, L"Kairon を起動する")) != nullptr && is_visible(run_box); }, 60s));
        click(run_box);
        ASSERT_TRUE(poll_until([&] { return SendMessageW(run_box, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 5s));
        click(find_child_by_text(wizard, L"完了(&F)"));
        ASSERT_EQ(setup.wait_exit(20s), std::optional<DWORD>(0));
    }
    EXPECT_TRUE(monitor_started_again(shown_pid)) << "the new monitor";
    const auto programs_after = folder_state(install_dir());
    EXPECT_EQ(names_in(programs_after), names_in(programs_before)) << "no copy left beside the programs";
    for (const char* program : {"Kairon.exe", "Ovix.exe"}) {
        EXPECT_NE(programs_after.at(program), programs_before.at(program)) << program << " replaced";
    }
}

TEST_F(InstallerTest, RemovingTheSettingsDeletesTheProgramsFilesOnlyAndNeverFollowsAJunction) {
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    // What the programs write there (the last three for versions to come), with the temporary
    // files of a replacement in one step that a crash may leave.
    const std::vector<std::wstring> programs_files = {
        L"Kairon.json",   L"syukujitsu.csv",  L"ovix_unlock_auth.json", L"first_launch_prompt.flag", L"Kairon.json.new-482913-0",
        L"syukujitsu.csv.new-77-3", L"history.jsonl", L"history.1.jsonl", L"monitor.alive"};
    for (const std::wstring& name : programs_files) write_file(config_dir() / name, "written by the programs");
    write_file(config_dir() / L"メモ.txt", "the parent's own note");
    const fs::path elsewhere = make_temp_dir(L"kairon-elsewhere-");
    write_file(elsewhere / L"Kairon.json", "another folder's file of the same name");
    write_file(elsewhere / L"写真.jpg", "a photo");
    {
        const Junction junction(config_dir() / L"リンク", elsewhere);
        ASSERT_TRUE(junction.made());
        ASSERT_FALSE(kairon::write_registry_string(settings_key, "PasswordHash", "stored"));

        ASSERT_TRUE(uninstall({L"/S", L"/REMOVESETTINGS"}));
        for (const std::wstring& name : programs_files) EXPECT_FALSE(exists_as_entry(config_dir() / name)) << narrow(name);
        EXPECT_FALSE(registry_key_exists(settings_key));
        EXPECT_TRUE(junction.made()) << "the folder is not empty, so it stays with the junction";
        EXPECT_EQ(read_file(config_dir() / L"メモ.txt"), "the parent's own note");
        EXPECT_EQ(read_file(elsewhere / L"Kairon.json"), "another folder's file of the same name");
        EXPECT_EQ(read_file(elsewhere / L"写真.jpg"), "a photo");
    }
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
}

TEST_F(InstallerTest, TheHolidayFileIsInstalledWhereNoneIsAndAnUpdateKeepsTheOneThere) {
    ASSERT_FALSE(exists_as_entry(config_dir()));
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    const std::string shipped = read_file(env(L"KAIRON_SHIPPED_HOLIDAY_FILE"));
    const std::string installed = read_file(holiday_file());
    EXPECT_TRUE(installed == shipped) << "installed " << installed.size() << " bytes, shipped " << shipped.size();
    EXPECT_EQ(names_in(folder_state(config_dir())), (std::vector<std::string>{"first_launch_prompt.flag", "syukujitsu.csv"}));

    // The installed manager reads it at once: the holiday tab shows its summary.
    {
        Process manager = Process::launch((install_dir() / L"Kairon.exe").wstring(), {});
        const HWND main = wait_for_window(manager_title(), 30s, manager.pid());
        ASSERT_NE(main, nullptr);
        const HWND offer = wait_for_window(L"パスワード変更・解除", 10s, manager.pid());
        ASSERT_NE(offer, nullptr);
        click(find_child_by_text(offer, L"キャンセル"));
        EXPECT_TRUE(wait_for_window_gone(offer, 5s));
        // Once the shipped file has no holidays in the next 90 days, the manager offers a download.
        if (const HWND prompt = wait_for_message_box(L"祝日ファイル更新の確認", 2s, manager.pid())) press_message_box_button(prompt, IDNO);
        const HWND tabs = find_child_by_class(main, L"SysTabControl32");
        ASSERT_NE(tabs, nullptr);
        select_tab(tabs, 2);
        ASSERT_TRUE(poll_until([&] { return selected_tab(tabs) == 2; }, 5s));
        std::wstring count;
        std::wstring years;
        EXPECT_TRUE(poll_until(
            [&] {
                for (const std::wstring& shown : child_texts(main)) {
                    if (shown.rfind(L"登録件数：", 0) == 0) count = shown;
                    if (shown.rfind(L"対象年：", 0) == 0) years = shown;
                }
                return count != L"" && count != L"登録件数：0日分" && years.rfind(L"対象年：1955年 - ", 0) == 0;
            },
            10s))
            << narrow(count) << " / " << narrow(years);
        HWND shown_count = find_child_by_text(main, count);
        EXPECT_TRUE(shown_count != nullptr && is_visible(shown_count));
        std::this_thread::sleep_for(300ms);  // painted
        EXPECT_TRUE(save_screenshot(main, screenshot_path(L"installer_holiday_tab.png")));
        close_window(main);
        ASSERT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));
    }

    const std::string edited = "国民の祝日・休日月日,国民の祝日・休日名称\r\n2026/1/1,元日\r\n2026/12/24,家族の日\r\n";
    write_file(holiday_file(), edited);
    ASSERT_EQ(run_setup({L"/S"}), std::optional<DWORD>(0));
    EXPECT_EQ(read_file(holiday_file()), edited);
    EXPECT_FALSE(exists_as_entry(config_dir() / L"syukujitsu.csv.new-setup"));
}

TEST_F(InstallerTest, AnInteractiveInstallAndUninstallPageByPage) {
    Process setup = Process::launch(env(L"KAIRON_SETUP_EXE"), {});
    const HWND wizard = wait_for_wizard(setup_title(), 30s);
    ASSERT_NE(wizard, nullptr);
    // The window comes first, its page a moment later. The first page has this user's install
    // chosen.
    HWND this_user = nullptr;
    ASSERT_TRUE(poll_until([&] { return (this_user = find_child_by_text(wizard, L"このユーザーだけにインストール（管理者権限は不要）")) != nullptr &&
                                        is_visible(this_user); }, 10s));
    EXPECT_EQ(SendMessageW(this_user, BM_GETCHECK, 0, 0), BST_CHECKED);
    click(find_child_by_text(wizard, L"次へ(&N) >"));
    HWND install = nullptr;
    ASSERT_TRUE(poll_until([&] { return (install = find_child_by_text(wizard, L"インストール(&I)")) != nullptr && is_visible(install); },
                           10s));
    EXPECT_TRUE(poll_until([&] {
        return std::ranges::any_of(child_texts(wizard), [](const std::wstring& text) { return text.find(L"このユーザーのために") != std::wstring::npos; });
    }, 10s));
    std::this_thread::sleep_for(300ms);  // painted
    EXPECT_TRUE(save_screenshot(wizard, screenshot_path(L"installer_1_welcome.png")));
    click(install);

    // The files are copied, and the wizard moves on to its last page by itself.
    HWND run_box = nullptr;
    ASSERT_TRUE(poll_until([&] { return (run_box = find_child_by_text(wizard, L"Kairon を起動する")) != nullptr && is_visible(run_box); },
                           60s));
    EXPECT_EQ(SendMessageW(run_box, BM_GETCHECK, 0, 0), BST_CHECKED) << "starting the manager is offered";
    EXPECT_TRUE(save_screenshot(wizard, screenshot_path(L"installer_2_finish.png")));
    click(find_child_by_text(wizard, L"完了(&F)"));
    ASSERT_EQ(setup.wait_exit(20s), std::optional<DWORD>(0));

    const HWND main = wait_for_window(manager_title(), 30s);
    ASSERT_NE(main, nullptr) << "the manager started from the last page";
    const HWND offer = wait_for_window(L"パスワード変更・解除", 10s);
    ASSERT_NE(offer, nullptr);
    std::this_thread::sleep_for(300ms);  // painted
    EXPECT_TRUE(save_screenshot(offer, screenshot_path(L"installer_3_first_start_offer.png")));
    click(find_child_by_text(offer, L"キャンセル"));
    EXPECT_TRUE(wait_for_window_gone(offer, 5s));
    close_window(main);
    EXPECT_TRUE(wait_for_window_gone(main, 20s));

    write_file(settings_file(), "{}");
    Process uninstaller = Process::launch((install_dir() / L"uninstall.exe").wstring(), {});
    const HWND un_wizard = wait_for_wizard(uninstall_title(), 30s);
    ASSERT_NE(un_wizard, nullptr);
    EXPECT_TRUE(save_screenshot(un_wizard, screenshot_path(L"uninstaller_1_confirm.png")));
    click(find_child_by_text(un_wizard, L"ｱﾝｲﾝｽﾄｰﾙ(&U)"));

    const HWND question = wait_for_message_box(uninstall_title(), 30s);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(message_box_text(question).find(L"設定（制限ルール）、祝日ファイル、パスワードも削除しますか？"), std::wstring::npos);
    EXPECT_TRUE(save_screenshot(question, screenshot_path(L"uninstaller_2_question.png")));
    press_message_box_button(question, IDYES);

    HWND close_button = nullptr;
    ASSERT_TRUE(poll_until([&] { return (close_button = find_child_by_text(un_wizard, L"閉じる(&C)")) != nullptr && is_enabled(close_button); },
                           60s));
    EXPECT_TRUE(save_screenshot(un_wizard, screenshot_path(L"uninstaller_3_done.png")));
    click(close_button);
    EXPECT_TRUE(wait_for_window_gone(un_wizard, 20s));
    EXPECT_FALSE(fs::exists(config_dir()));
    EXPECT_FALSE(fs::exists(install_dir() / L"Kairon.exe"));
    EXPECT_FALSE(registry_key_exists(uninstall_key));
}

}  // namespace
}  // namespace e2e
