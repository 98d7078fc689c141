/*
 * Reads, writes and deletes registry strings, converting between the callers' UTF-8 and the
 * registry's UTF-16. Both string readers share read_string_under and differ in the root key and
 * view, while writing and deleting work under the current user only. The protected mode's folders
 * are looked up only after protected_mode_installed has found its mark. Key handles are held by
 * unique_hkey, which closes them on each return.
 */
#include "win32_registry.h"

#include <windows.h>

#include <climits>

#include "win32_util.h"

namespace kairon {

namespace {

// `view` is combined with the access rights when the key is opened; 0 leaves the choice of the
// registry view to the system.
std::optional<std::string> read_string_under(HKEY root, REGSAM view, const std::string& subkey, const std::string& value_name) {
    unique_hkey key;
    if (::RegOpenKeyExW(root, to_wide(subkey).c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring name = to_wide(value_name);
    // The value may change between asking for its size and reading it, hence the loop.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        // With no buffer the call reports just the type and the size in bytes, so that a wrong
        // type or an oversized value is refused before any memory is reserved.
        if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        if (size > REGISTRY_VALUE_MAX_BYTES) return std::nullopt;
        // Room for a terminator that the stored data may lack; an odd size is rounded up.
        std::wstring buffer(size / sizeof(wchar_t) + 2, L'\0');
        // The size is given in bytes. A value of 11 bytes gets 11 / 2 + 2 = 7 characters, so 14
        // bytes are offered.
        DWORD read_size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type,
                                                  reinterpret_cast<BYTE*>(buffer.data()), &read_size);
        // The value has outgrown the buffer since its size was asked for: ask again. After four
        // such rounds the value counts as unreadable.
        if (status == ERROR_MORE_DATA) continue;
        // The type is checked again because the value may have been replaced by one of another
        // type between the two calls.
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
        // The size actually read replaces the one asked for; the division drops a last odd byte.
        buffer.resize(read_size / sizeof(wchar_t));
        // The stored data usually ends with its terminator, and may hold garbage after an
        // embedded one: the text ends at the first null.
        if (const auto end = buffer.find(L'\0'); end != std::wstring::npos) buffer.resize(end);
        return to_utf8(buffer);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_registry_string(const std::string& subkey, const std::string& value_name) {
    return read_string_under(HKEY_CURRENT_USER, 0, subkey, value_name);
}

std::optional<std::string> read_machine_registry_string(const std::string& subkey, const std::string& value_name) {
    // The 64-bit view is named explicitly, so that a 32-bit program is not redirected to the
    // 32-bit branch of the registry.
    return read_string_under(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, subkey, value_name);
}

ErrorText write_registry_string(const std::string& subkey, const std::string& value_name, const std::string& data) {
    const std::wstring wide_data = to_wide(data);
    // Keeps the byte count, terminator included, well inside the DWORD that RegSetValueExW takes.
    if ((wide_data.size() + 1) * sizeof(wchar_t) > static_cast<std::size_t>(UINT_MAX / 2)) return "the value is too large";
    unique_hkey key;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return windows_error_text(static_cast<DWORD>(status));
    // The size of a REG_SZ value counts its terminator: "abc" is stored as 4 characters, 8 bytes.
    status = ::RegSetValueExW(key.get(), to_wide(value_name).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(wide_data.c_str()),
                              static_cast<DWORD>((wide_data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return windows_error_text(static_cast<DWORD>(status));
    return std::nullopt;
}

ErrorText delete_registry_value(const std::string& subkey, const std::string& value_name) {
    unique_hkey key;
    // The key is opened, not created, so that deleting from a missing key does not leave an empty
    // one behind.
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(subkey).c_str(), 0, KEY_SET_VALUE, key.put());
    if (status != ERROR_SUCCESS) return windows_error_text(static_cast<DWORD>(status));
    status = ::RegDeleteValueW(key.get(), to_wide(value_name).c_str());
    if (status != ERROR_SUCCESS) return windows_error_text(static_cast<DWORD>(status));
    return std::nullopt;
}

bool protected_mode_installed() {
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type filter makes the call fail for anything but a DWORD; a missing mark, a string "1"
    // or the number 2 all mean that the mode is off.
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\OvixApp", L"Protected", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
               ERROR_SUCCESS &&
           value == 1;
}

std::optional<std::filesystem::path> protection_folder(const wchar_t* value_name) {
    if (!protected_mode_installed()) return std::nullopt;
    wchar_t folder[MAX_PATH] = {};
    // The size is in bytes: 260 characters are 520 bytes. A longer path makes the call fail, and
    // the result is then nothing rather than a shortened path.
    DWORD size = sizeof folder;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\OvixApp", value_name, RRF_RT_REG_SZ, nullptr, folder, &size) !=
            ERROR_SUCCESS ||
        folder[0] == L'\0') {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

std::optional<std::filesystem::path> protected_data_folder() { return protection_folder(L"DataFolder"); }

}  // namespace kairon
