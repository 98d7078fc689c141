// The setup program and its uninstaller, run as a parent runs them, in a Wine prefix of their own:
// what lands where, what an update keeps, what an uninstall removes and what it leaves.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The wizard pages add their subcaption to the title (a blank on the uninstaller's pages): a
// visible top-level window whose title begins with `prefix`.
HWND find_wizard(const std::wstring& prefix) {
    struct Search {
        const std::wstring* prefix;
        HWND found;
    } search{&prefix, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            if (!IsWindowVisible(window) || window_text(window).rfind(*search->prefix, 0) != 0) return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND wait_for_wizard(const std::wstring& prefix, std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    poll_until([&] { return (found = find_wizard(prefix)) != nullptr; }, timeout);
    return found;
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

    static DWORD window_pid(HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        return pid;
    }

    static std::wstring screenshot_path(const std::wstring& name) { return env(L"KAIRON_SCREENS_DIR") + L"\\" + name; }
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

TEST_F(InstallerTest, AnInteractiveInstallAndUninstallPageByPage) {
    Process setup = Process::launch(env(L"KAIRON_SETUP_EXE"), {});
    const HWND wizard = wait_for_wizard(setup_title(), 30s);
    ASSERT_NE(wizard, nullptr);
    // The window comes first, its page a moment later.
    HWND install = nullptr;
    ASSERT_TRUE(poll_until([&] { return (install = find_child_by_text(wizard, L"インストール(&I)")) != nullptr && is_visible(install); },
                           10s));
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
