// String values under HKEY_CURRENT_USER, in UTF-8, and the protected mode's mark under
// HKEY_LOCAL_MACHINE.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/errors.h"

namespace kairon {

// No value of the system is longer; a larger one is refused as unreadable.
inline constexpr unsigned long REGISTRY_VALUE_MAX_BYTES = 64 * 1024;

// The data of a REG_SZ or REG_EXPAND_SZ value (not expanded), or nothing when the key or the
// value is missing, has another type, is larger than REGISTRY_VALUE_MAX_BYTES or cannot be read.
std::optional<std::string> read_registry_string(const std::string& subkey, const std::string& value_name);
// The same under HKEY_LOCAL_MACHINE (its 64-bit view), which only administrators may write.
std::optional<std::string> read_machine_registry_string(const std::string& subkey, const std::string& value_name);

// Creates the key when needed and sets the value as REG_SZ. The error text, or nothing.
ErrorText write_registry_string(const std::string& subkey, const std::string& value_name, const std::string& data);

// Deletes the value. The error text, or nothing; a missing key or value is an error.
ErrorText delete_registry_value(const std::string& subkey, const std::string& value_name);

// Whether the PC is in protected mode: the setup wrote the DWORD Protected = 1 under HKLM
// Software\OvixApp, which only SYSTEM and Administrators may write.
bool protected_mode_installed();
// A folder that the setup recorded under HKLM Software\OvixApp (DataFolder, InstallDir), in
// protected mode only.
std::optional<std::filesystem::path> protection_folder(const wchar_t* value_name);
// The data folder for all users that the setup made, in protected mode only.
std::optional<std::filesystem::path> protected_data_folder();

}  // namespace kairon
