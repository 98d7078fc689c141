/*
 * Carries out the setup's requests: run_setup_request reads the switches and calls the steps for
 * listing accounts, installing, stopping and removing. Installing settles the accounts and the
 * password first, then prepares the data folder, writes the registry and starts the service last,
 * so that the service finds its configuration in place. Removing goes the other way, from the
 * service to the registry to the files. A step that must succeed throws SetupError, which ends the
 * request with status 1; lesser failures are only printed. guard_text and set_guard_text give
 * access to the same registry key that the installation fills.
 */
#include "guard_install.h"

#include <windows.h>
#include <lm.h>
#include <sddl.h>
#include <shlobj.h>

#include <array>
#include <filesystem>
#include <set>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/password.h"
#include "core/secret.h"
#include "core/settings.h"
#include "core/unlock_token.h"
#include "os/win32/system_library.h"
#include "os/win32/win32_ports.h"
#include "os/win32/win32_registry.h"
#include "os/win32/win32_time_zone.h"
#include "os/win32/win32_util.h"
#include "protection.h"

namespace kairon {
namespace {

// Everyone may read the mode and the data folder's place; only SYSTEM and Administrators may
// change them. The guard's own key (accounts, password) is theirs alone.
constexpr wchar_t PROTECTION_KEY_ACCESS[] = L"D:P(A;CI;KR;;;WD)(A;CI;KA;;;SY)(A;CI;KA;;;BA)";
// This key lies below the one that everyone may read, whose entries are inheritable; the P in
// "D:P" keeps them from reaching it.
constexpr wchar_t GUARD_KEY_ACCESS[] = L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";
// SYSTEM and Administrators full control, Users read, inherited by what is made inside.
constexpr wchar_t DATA_FOLDER_ACCESS[] = L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// Windows looks a service up here by its name, so the last part of each path must stay equal to
// GUARD_SERVICE_NAME. The first key is for plain Safe Mode, the second for Safe Mode with
// networking.
constexpr wchar_t SAFE_BOOT_KEYS[][80] = {L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\KaironGuard",
                                          L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\KaironGuard"};
// The files that the programs write in the data folder; nothing else is ever removed there.
constexpr std::array<const wchar_t*, 10> DATA_FILES = {L"Kairon.json",     L"syukujitsu.csv", L"history.jsonl",
                                                       L"history.1.jsonl", L"monitor.alive",  L"guard.log",
                                                       L"guard.1.log",     L"guard.state",    L"guard.clock",
                                                       L"ovix_unlock_auth.json"};

// Caught in run_setup_request, which prints the text as it is, so the message must make sense to
// whoever runs the setup.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Never returns, so the code after a failed check may rely on the call having succeeded. The code
// is a Win32 error; registry and network functions return theirs, the others leave it in
// GetLastError.
[[noreturn]] void fail(const std::string& what, DWORD code) { throw SetupError(what + ": " + windows_error_text(code)); }

void free_local(void* memory) noexcept { ::LocalFree(memory); }
using unique_security_descriptor = unique_any<PSECURITY_DESCRIPTOR, &free_local>;
// Handles of the service manager and of services are closed by CloseServiceHandle, not
// CloseHandle, so they need a holder of their own.
void close_service(SC_HANDLE handle) noexcept { ::CloseServiceHandle(handle); }
using unique_service = unique_any<SC_HANDLE, &close_service>;

// The system allocates the descriptor and LocalFree must release it, which the holder does.
// Callers keep the holder alive for as long as a pointer from it is in use.
unique_security_descriptor security_descriptor(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        fail("Cannot make an access list", ::GetLastError());
    }
    return unique_security_descriptor(descriptor);
}

// %ProgramData%\Kairon, from the known folder (the shell is loaded only for this).
std::filesystem::path machine_data_folder() {
    static const GUID program_data = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
    const auto known_folder = system_function<decltype(&::SHGetKnownFolderPath)>(L"shell32.dll", "SHGetKnownFolderPath");
    const auto free_memory = system_function<decltype(&::CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree");
    wchar_t* folder = nullptr;
    if (!known_folder || !free_memory || known_folder(program_data, 0, nullptr, &folder) != S_OK) {
        throw SetupError("Cannot find the folder for all users' data");
    }
    // The path takes its own copy of the text, so the shell's buffer can be given back before the
    // return.
    const std::filesystem::path path = std::filesystem::path(folder) / L"Kairon";
    free_memory(folder);
    return path;
}

// The account's SID as text. A SID stays the same when the account is renamed, so it is what the
// configuration keeps.
std::wstring sid_of_account(const std::string& name) {
    const std::wstring wide = to_wide(name);
    DWORD sid_size = 0, domain_size = 0;
    SID_NAME_USE use{};
    ::LookupAccountNameW(nullptr, wide.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
    // The first call has no buffers and is expected to fail; it only reports the sizes needed. A
    // size still at 0 means that the name was not found at all.
    if (sid_size == 0) fail("Unknown account '" + name + "'", ::GetLastError());
    std::vector<std::byte> sid(sid_size);
    // The domain's name is not used afterwards, but the lookup needs room for it.
    std::wstring domain(domain_size + 1, L'\0');
    if (!::LookupAccountNameW(nullptr, wide.c_str(), sid.data(), &sid_size, domain.data(), &domain_size, &use)) {
        fail("Unknown account '" + name + "'", ::GetLastError());
    }
    // Names of groups resolve as well: "Users", for example, is found but refused here.
    if (use != SidTypeUser) throw SetupError("'" + name + "' is not a user account");
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid.data(), &text)) fail("Cannot read the SID of '" + name + "'", ::GetLastError());
    const std::wstring result = text;
    ::LocalFree(text);
    return result;
}

// The password that the setup's page took, from its environment (never a command line, which
// any user may read): in the manager's stored form. The variable is removed at once.
constexpr wchar_t SETUP_PASSWORD_VARIABLE[] = L"KAIRON_SETUP_PASSWORD";

// Each copy of the plain text made here is wiped before the result is checked, so that an error
// does not leave it in memory.
std::string password_from_setup() {
    // Asked with no buffer, the call returns the length with the closing null: "abc" gives 4, an
    // empty variable 1 and a missing one 0. The second call returns the length without the null,
    // here 3, to which the text is cut.
    const DWORD length = ::GetEnvironmentVariableW(SETUP_PASSWORD_VARIABLE, nullptr, 0);
    std::wstring wide(length, L'\0');
    if (length > 1) wide.resize(::GetEnvironmentVariableW(SETUP_PASSWORD_VARIABLE, wide.data(), length));
    ::SetEnvironmentVariableW(SETUP_PASSWORD_VARIABLE, nullptr);
    std::string password = length > 1 ? to_utf8(wide) : std::string();
    // The whole capacity is wiped, since cutting the text to its length does not clear the buffer
    // behind it.
    secure_wipe(wide.data(), wide.capacity() * sizeof(wchar_t));
    if (password.empty()) throw SetupError("No password from the setup");
    SystemCrypto crypto;
    std::optional<std::string> hash = make_password_hash(password, crypto);
    secure_wipe(password.data(), password.capacity());
    if (!hash) throw SetupError("Cannot hash the password");
    return *hash;
}

// The PC's own user accounts that may be restricted: enabled, and not administrators (directly or
// through a group). netapi32 is bound from the system directory, for this only.
std::vector<std::wstring> restrictable_accounts() {
    const auto enumerate = system_function<decltype(&::NetUserEnum)>(L"netapi32.dll", "NetUserEnum");
    const auto user_info = system_function<decltype(&::NetUserGetInfo)>(L"netapi32.dll", "NetUserGetInfo");
    const auto local_groups = system_function<decltype(&::NetUserGetLocalGroups)>(L"netapi32.dll", "NetUserGetLocalGroups");
    const auto free_buffer = system_function<decltype(&::NetApiBufferFree)>(L"netapi32.dll", "NetApiBufferFree");
    if (!enumerate || !user_info || !local_groups || !free_buffer) throw SetupError("Cannot list the PC's accounts");
    // The groups of a user come back as names, and the name of the Administrators group depends on
    // the language of Windows ("Administratoren" in German). Its fixed SID is therefore turned
    // into the name used on this PC.
    BYTE administrators_sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sid_size = sizeof administrators_sid;
    wchar_t administrators[256] = {}, domain[256] = {};
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use{};
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_sid, &sid_size) ||
        !::LookupAccountSidW(nullptr, administrators_sid, administrators, &name_size, domain, &domain_size, &use)) {
        fail("Cannot name the Administrators group", ::GetLastError());
    }
    std::vector<std::wstring> accounts;
    DWORD resume = 0;
    NET_API_STATUS status = 0;
    // The accounts may come in several batches: ERROR_MORE_DATA asks for another round, and resume
    // carries the position from one call to the next, so it must not be reset inside the loop.
    do {
        USER_INFO_0* users = nullptr;
        DWORD read = 0, total = 0;
        status = enumerate(nullptr, 0, FILTER_NORMAL_ACCOUNT, reinterpret_cast<BYTE**>(&users), MAX_PREFERRED_LENGTH, &read,
                           &total, &resume);
        if (status != NERR_Success && status != ERROR_MORE_DATA) fail("Cannot list the PC's accounts", status);
        for (DWORD i = 0; i < read; ++i) {
            const wchar_t* name = users[i].usri0_name;
            USER_INFO_1* info = nullptr;
            bool usable = true;
            if (user_info(nullptr, name, 1, reinterpret_cast<BYTE**>(&info)) == NERR_Success && info) {
                // The flags tell whether the account is disabled, and the privilege level whether
                // it is an administrator.
                usable = (info->usri1_flags & UF_ACCOUNTDISABLE) == 0 && info->usri1_priv != USER_PRIV_ADMIN;
                free_buffer(info);
            }
            LOCALGROUP_USERS_INFO_0* groups = nullptr;
            DWORD group_count = 0, group_total = 0;
            // LG_INCLUDE_INDIRECT also reports the local groups that the user belongs to through a
            // global group.
            if (local_groups(nullptr, name, 0, LG_INCLUDE_INDIRECT, reinterpret_cast<BYTE**>(&groups), MAX_PREFERRED_LENGTH,
                             &group_count, &group_total) != NERR_Success) {
                usable = false;  // what cannot be told is not offered
            }
            for (DWORD g = 0; g < group_count; ++g) {
                // Compared without regard to case and independently of the locale.
                if (::CompareStringOrdinal(groups[g].lgrui0_name, -1, administrators, -1, TRUE) == CSTR_EQUAL) usable = false;
            }
            if (groups) free_buffer(groups);
            if (usable) accounts.emplace_back(name);
        }
        // The names point into this buffer, so it is freed only after those to be kept were copied
        // into accounts.
        if (users) free_buffer(users);
    } while (status == ERROR_MORE_DATA);
    return accounts;
}

// One name a line, in UTF-16 with its byte order mark, as the setup's page reads it.
void write_account_list(const std::filesystem::path& file) {
    // The mark stands first even when no account qualifies, so the page then gets a file with the
    // mark alone.
    std::wstring text = L"\xFEFF";
    for (const std::wstring& account : restrictable_accounts()) text += account + L"\r\n";
    // The characters are written as they lie in memory, which on Windows is UTF-16 with the low
    // byte first: the mark becomes the bytes FF FE.
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    if (const ErrorText error = replace_file_atomically(file, bytes)) throw SetupError("Cannot write the account list: " + *error);
}

// Opens (or makes) a key of HKLM and gives it the access list.
unique_hkey protected_key(const wchar_t* subkey, const wchar_t* sddl) {
    // The handle is returned only once the access list is set, so what callers write goes into a
    // key that is already restricted. KEY_WOW64_64KEY picks the 64-bit view of the registry
    // whatever the program's own width.
    unique_hkey key;
    const LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) fail("Cannot open HKLM\\" + to_utf8(subkey), static_cast<DWORD>(status));
    const unique_security_descriptor access = security_descriptor(sddl);
    // Set in a separate step because the security given to RegCreateKeyEx counts only for a new
    // key, while an update finds an existing one. The PROTECTED flag keeps out entries inherited
    // from the parent key.
    const LSTATUS secured = ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                access.get());
    if (secured != ERROR_SUCCESS) fail("Cannot protect HKLM\\" + to_utf8(subkey), static_cast<DWORD>(secured));
    return key;
}

// The registry wants the size in bytes with the closing null: "Service" has 7 characters and takes
// (7 + 1) * 2 = 16 bytes.
void set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
    const LSTATUS status = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) fail("Cannot write " + to_utf8(name), static_cast<DWORD>(status));
}

// False for a missing path, for a file, and for a junction or symbolic link to a folder: the
// attributes are those of the link itself, not of its target.
bool is_plain_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whatever stands under the data folder's name before the protected mode owns it (a folder or a
// link that a user made) is renamed aside, never followed or deleted.
void make_data_folder(const std::filesystem::path& folder, bool updating, Console& console) {
    const bool there = ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
    // A first installation moves away whatever is there, even an ordinary folder. An update keeps
    // an ordinary folder, which holds the data in use, and moves only a file or a link.
    if (there && (!updating || !is_plain_folder(folder))) {
        for (int attempt = 1;; ++attempt) {
            const std::filesystem::path aside = folder.wstring() + L".before-protection-" + std::to_wstring(attempt);
            // Without flags the call neither replaces an existing target nor copies to another
            // volume, so it is a plain rename, of the link itself if there is one.
            if (::MoveFileExW(folder.c_str(), aside.c_str(), 0)) {
                console.print_line("Renamed what was at " + path_to_utf8(folder) + " to " + path_to_utf8(aside));
                break;
            }
            // Only a name already taken leads to another try: with "-1" in use from an earlier
            // time, "-2" follows. Any other error, or the hundredth name taken, ends the setup.
            if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt >= 100) fail("Cannot rename " + path_to_utf8(folder), ::GetLastError());
        }
    }
    // The attributes hold only a pointer to the descriptor, so it must live until the folder is
    // made.
    const unique_security_descriptor access = security_descriptor(DATA_FOLDER_ACCESS);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, access.get(), FALSE};
    // The access list is given with the creation, so the new folder does not exist for a moment
    // without it. A folder that an update kept is not made again.
    if (!is_plain_folder(folder) && !::CreateDirectoryW(folder.c_str(), &attributes)) {
        fail("Cannot make " + path_to_utf8(folder), ::GetLastError());
    }
}

// The installing account's settings and holiday file, where the data folder has none yet.
void copy_if_missing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // An existing target is left alone, so an update does not overwrite settings changed since.
    // For the same reason the first source wins: in install the holiday file from --copy-from goes
    // before the one from --holiday-file.
    if (from.empty() || ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    // A missing source, a folder or a link is passed over without an error, and a failed copy does
    // not stop the setup either.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return;
    ::CopyFileW(from.c_str(), to.c_str(), TRUE);
}

// The settings name the zone they are read in: the PC's at the setup, unless they name one.
void stamp_time_zone(const std::filesystem::path& settings, Console& console) {
    const bool exists = ::GetFileAttributesW(settings.c_str()) != INVALID_FILE_ATTRIBUTES;
    // A missing file counts as empty text, so the zone can be written even where no settings were
    // copied. A file that exists but cannot be read is left as it is.
    const Expected<std::string> text = exists ? read_file_bytes(settings) : Expected<std::string>(std::string());
    if (!text) return;
    const std::optional<std::string> stamped = settings_text_with_time_zone(*text, time_zone_in_force());
    if (!stamped) return;
    // Not a reason to give up: the failure is printed and the setup goes on.
    if (const ErrorText error = replace_file_atomically(settings, *stamped)) {
        console.print_line("Cannot name the time zone in the settings: " + *error);
    }
}

// Full access to the service manager is granted only to an elevated administrator, so a setup
// started without those rights ends here.
unique_service open_manager() {
    unique_service manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) fail("Cannot open the service manager", ::GetLastError());
    return manager;
}

// Looks 200 times, 50 ms apart, which makes the 10 seconds that the callers' messages name. False
// means either that the time ran out or that the state could not be read; the handle needs the
// right SERVICE_QUERY_STATUS.
bool wait_for_state(SC_HANDLE service, DWORD wanted) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        SERVICE_STATUS status{};
        if (!::QueryServiceStatus(service, &status)) return false;
        if (status.dwCurrentState == wanted) return true;
        ::Sleep(50);
    }
    return false;
}

// Stopped, and its process gone, so that its program can be replaced and its monitors (in its
// job) have ended.
void stop_service(Console& console) {
    const unique_service manager = open_manager();
    const unique_service service(::OpenServiceW(manager.get(), GUARD_SERVICE_NAME, SERVICE_STOP | SERVICE_QUERY_STATUS));
    // Nothing to stop, as on a PC without the service; this is no error.
    if (!service) return;
    SERVICE_STATUS_PROCESS running{};
    DWORD size = 0;
    unique_handle process;
    // The process is opened before the stop is sent, because a stopped service no longer reports
    // its process id.
    if (::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&running), sizeof running, &size) &&
        running.dwProcessId != 0) {
        process.reset(::OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId));
    }
    SERVICE_STATUS status{};
    ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    // The result of the stop request is not needed: a service that was not running is found
    // stopped at the first look.
    if (!wait_for_state(service.get(), SERVICE_STOPPED)) console.print_line("The guard did not stop within 10 seconds.");
    // A service may report that it stopped while its process is still ending and holds its program
    // file, so the process gets a wait of its own, again up to 10 seconds.
    if (process && ::WaitForSingleObject(process.get(), 10'000) != WAIT_OBJECT_0) {
        console.print_line("The guard's process did not end within 10 seconds.");
    }
}

// LocalSystem, started at boot, started again 1 s after any failure (the count reset after a day),
// and also in Safe Mode.
void install_service(const std::filesystem::path& program, Console& console) {
    const unique_service manager = open_manager();
    // Quoted, since a path such as C:\Program Files\... would otherwise be split at its blank.
    const std::wstring command = L"\"" + program.wstring() + L"\"";
    // The null account name makes the new service run as LocalSystem.
    unique_service service(::CreateServiceW(manager.get(), GUARD_SERVICE_NAME, L"Kairon 保護サービス", SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                            command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    // An update finds the service there and gives it the current path and start type; values
    // passed as null stay as they are.
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
        service.reset(::OpenServiceW(manager.get(), GUARD_SERVICE_NAME, SERVICE_ALL_ACCESS));
        if (service && !::ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                               command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, L"Kairon 保護サービス")) {
            fail("Cannot update the service", ::GetLastError());
        }
    }
    // Reached both when the creation failed for another reason and when the existing service could
    // not be opened.
    if (!service) fail("Cannot create the service", ::GetLastError());

    std::array<SC_ACTION, 3> restart{};
    // The delay is in milliseconds. After the third failure Windows repeats the last entry, so the
    // restarts do not run out.
    restart.fill(SC_ACTION{SC_ACTION_RESTART, 1000});
    SERVICE_FAILURE_ACTIONSW actions{};
    // In seconds: 86,400 without a failure set the count back to 0.
    actions.dwResetPeriod = 24 * 60 * 60;
    actions.cActions = static_cast<DWORD>(restart.size());
    actions.lpsaActions = restart.data();
    if (!::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) {
        console.print_line("Cannot set the service's failure actions: " + windows_error_text(::GetLastError()));
    }
    // Without this flag only a process that ends without reporting a stop counts as a failure;
    // with it, a stop reported with an error code counts too.
    SERVICE_FAILURE_ACTIONS_FLAG every_failure{TRUE};
    if (!::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &every_failure)) {
        console.print_line("Cannot apply the failure actions to every failure: " + windows_error_text(::GetLastError()));
    }
    for (const wchar_t* safe_boot : SAFE_BOOT_KEYS) {
        unique_hkey key;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, safe_boot, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(),
                              nullptr) != ERROR_SUCCESS) {
            fail("Cannot register the service for Safe Mode", ::GetLastError());
        }
        // The null name stands for the key's default value, and "Service" tells Windows that the
        // entry names a service and not a driver.
        set_text(key.get(), nullptr, L"Service");
    }
    // A service that already runs is as good as a started one.
    if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        fail("Cannot start the service", ::GetLastError());
    }
    if (!wait_for_state(service.get(), SERVICE_RUNNING)) console.print_line("The guard did not report running within 10 seconds.");
}

void install(const std::vector<std::string>& arguments, Console& console) {
    // Read before anything is written, because the values written below would make a first
    // installation look like an update.
    const bool updating = protected_mode_installed();
    std::set<std::string> sids;
    // Accounts that are given replace the kept ones and are not added to them. One unknown name
    // rejects the whole list; a name given twice counts once, since the SIDs form a set.
    if (const auto names = _get_cli_option(arguments, "--accounts")) {
        const auto accounts = parse_account_list(*names);
        if (!accounts) throw SetupError("No account to restrict: '" + *names + "'");
        for (const std::string& account : *accounts) sids.insert(to_utf8(sid_of_account(account)));
    } else if (const auto kept = guard_text(L"Accounts"); updating && kept) {
        sids = split_sids(to_utf8(*kept));
    }
    // Also reached when the kept text yields no SID.
    if (sids.empty()) throw SetupError("No account to restrict");
    std::optional<std::string> password = _get_cli_option(arguments, "--password-hash");
    // The password from the setup's page goes before --password-hash, and the kept one is used
    // only when neither is given.
    if (has_cli_switch(arguments, "--password-from-setup")) password = password_from_setup();
    if (!password && updating) {
        if (const auto kept = guard_text(L"PasswordHash")) password = to_utf8(*kept);
    }
    // Checked whatever the source, the kept hash included. Up to this point neither the disk nor
    // the registry has changed, so a refused request leaves an existing setup as it was.
    if (!password || !is_salted_password_hash(*password)) throw SetupError("No password in the manager's stored form");

    const std::filesystem::path folder = machine_data_folder();
    make_data_folder(folder, updating, console);
    if (const auto from = _get_cli_option(arguments, "--copy-from")) {
        copy_if_missing(path_from_utf8(*from) / L"Kairon.json", folder / L"Kairon.json");
        copy_if_missing(path_from_utf8(*from) / L"syukujitsu.csv", folder / L"syukujitsu.csv");
    }
    if (const auto holidays = _get_cli_option(arguments, "--holiday-file")) {
        copy_if_missing(path_from_utf8(*holidays), folder / L"syukujitsu.csv");
    }
    stamp_time_zone(folder / L"Kairon.json", console);

    // The guard is expected beside this program: the same folder is recorded as InstallDir and
    // holds the service's program.
    const std::filesystem::path programs = application_directory();
    {
        const unique_hkey key = protected_key(PROTECTION_KEY, PROTECTION_KEY_ACCESS);
        const DWORD on = 1;
        const LSTATUS status = ::RegSetValueExW(key.get(), L"Protected", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        if (status != ERROR_SUCCESS) fail("Cannot write Protected", static_cast<DWORD>(status));
        set_text(key.get(), L"DataFolder", folder.wstring());
        set_text(key.get(), L"InstallDir", programs.wstring());
    }
    {
        // protected_key restricts the key before the accounts and the password's hash go into it.
        const unique_hkey key = protected_key(GUARD_KEY, GUARD_KEY_ACCESS);
        set_text(key.get(), L"Accounts", to_wide(join_sids(sids)));
        set_text(key.get(), L"PasswordHash", to_wide(*password));
    }
    // Comes after both keys are written, because it also starts the service.
    install_service(programs / L"KaironGuard.exe", console);
    console.print_line("The protected mode is set up for " + std::to_string(sids.size()) + " account(s).");
}

void remove_data_files(const std::filesystem::path& folder) {
    if (!is_plain_folder(folder)) return;
    // Results are ignored, as some of these files may not exist. The folder itself goes only if it
    // is then empty, so a file not on the list keeps both itself and the folder.
    for (const wchar_t* name : DATA_FILES) ::DeleteFileW((folder / name).c_str());
    ::RemoveDirectoryW(folder.c_str());
}

void uninstall(bool remove_data, Console& console) {
    wchar_t folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    // Read first, because the value disappears with the key below. If it cannot be read, the data
    // files stay even with --remove-data.
    const bool folder_known = ::RegGetValueW(HKEY_LOCAL_MACHINE, PROTECTION_KEY, L"DataFolder", RRF_RT_REG_SZ, nullptr,
                                             folder, &size) == ERROR_SUCCESS;
    stop_service(console);
    {
        // Windows drops a deleted service only when it has stopped and the last handle to it is
        // closed, hence the stop before this and the block that closes the handles at once.
        const unique_service manager = open_manager();
        const unique_service service(::OpenServiceW(manager.get(), GUARD_SERVICE_NAME, DELETE));
        if (service && !::DeleteService(service.get())) fail("Cannot remove the service", ::GetLastError());
    }
    for (const wchar_t* safe_boot : SAFE_BOOT_KEYS) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, safe_boot, KEY_WOW64_64KEY, 0);
    // Takes the guard's key below it along, with the accounts and the password's hash.
    const LSTATUS removed = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, PROTECTION_KEY);
    // A key that is already gone is accepted, so removing can be repeated after a partial run.
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) fail("Cannot remove HKLM\\Software\\OvixApp", static_cast<DWORD>(removed));
    if (remove_data && folder_known) remove_data_files(folder);
    console.print_line("The protected mode is removed.");
}

}  // namespace

std::optional<std::wstring> guard_text(const wchar_t* name) {
    // Room for 4095 characters and the closing null, which RegGetValue makes sure of. A longer
    // text, a value of another type and a missing one all give nothing.
    wchar_t text[4096] = {};
    DWORD size = sizeof text;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, GUARD_KEY, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(text);
}

// Here nothing means success, the reverse of guard_text, where nothing means that there is no text
// to use.
std::optional<std::string> set_guard_text(const wchar_t* name, const std::wstring& value) {
    const LSTATUS status = ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, GUARD_KEY, name, REG_SZ, value.c_str(),
                                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return windows_error_text(static_cast<DWORD>(status));
    return std::nullopt;
}

// Several requests in one call run in the fixed order below, and the first that throws ends the
// rest. A warning that was only printed still leaves the status at 0.
std::optional<int> run_setup_request(const std::vector<std::string>& arguments) {
    const bool installing = has_cli_switch(arguments, "--install");
    const bool stopping = has_cli_switch(arguments, "--stop");
    const bool uninstalling = has_cli_switch(arguments, "--uninstall");
    const std::optional<std::string> account_list = _get_cli_option(arguments, "--list-accounts");
    // Nothing, unlike 0, tells the caller that this was no setup request. It is decided before the
    // console is made.
    if (!installing && !stopping && !uninstalling && !account_list) return std::nullopt;
    StdoutConsole console;
    try {
        if (account_list) write_account_list(path_from_utf8(*account_list));
        if (installing) install(arguments, console);
        if (stopping) stop_service(console);
        if (uninstalling) uninstall(has_cli_switch(arguments, "--remove-data"), console);
        return 0;
    } catch (const std::exception& error) {
        console.print_line(error.what());
        return 1;
    }
}

}  // namespace kairon
