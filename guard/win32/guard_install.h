// What the setup program asks of KaironGuard.exe, elevated, on its command line: to set up the
// protected mode (the registry, the data folder, the service) or to take it down again, and the
// accounts that its page offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kairon {

inline constexpr wchar_t GUARD_SERVICE_NAME[] = L"KaironGuard";
inline constexpr wchar_t PROTECTION_KEY[] = L"Software\\OvixApp";
inline constexpr wchar_t GUARD_KEY[] = L"Software\\OvixApp\\Guard";

// A text of the guard's key, which only SYSTEM and Administrators may read or write.
std::optional<std::wstring> guard_text(const wchar_t* name);
// Replaces a text of the guard's key; the error's text.
std::optional<std::string> set_guard_text(const wchar_t* name, const std::wstring& value);

// --install [--accounts name,name] [--password-hash value | --password-from-setup]
//           [--copy-from folder] [--holiday-file file]: sets up or updates the protected mode and
//           starts the service; an update keeps the accounts and the password when none are given.
//           --password-from-setup takes the password that the setup's page put in the environment
//           variable KAIRON_SETUP_PASSWORD, and stores only its hash.
// --list-accounts file: writes the PC's accounts that may be restricted (enabled, not
//           administrators) to the file, one a line, in UTF-16 for the setup's page.
// --stop: stops the service and waits for it (before the setup replaces the programs).
// --uninstall [--remove-data]: removes the service, its Safe Mode keys and the HKLM values, and
//           with --remove-data the programs' files of the data folder.
// The exit status (0 when done), or nothing when the arguments ask for none of these.
std::optional<int> run_setup_request(const std::vector<std::string>& arguments);

}  // namespace kairon
