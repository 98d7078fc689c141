/*
 * Reads, writes and deletes one value of the current user's Run key, polls the Ctrl key and draws
 * bounded random numbers. Each registry method opens the key itself with just the right it needs
 * and keeps no handle between calls. An empty result from a read means no usable value, while from
 * a write or delete it means success.
 */
#include "kairon_services.h"

#include "os/win32/win32_password_store.h"
#include "os/win32/win32_process.h"
#include "os/win32/win32_util.h"

namespace kairon {
namespace {

constexpr wchar_t RUN_VALUE_NAME[] = L"OvixApp";
// A Run value is a command line; anything larger is not one of ours.
constexpr DWORD MOST_RUN_VALUE_BYTES = 64 * 1024;

// The flag singles out a denied access; other failures are told apart by their text alone.
RegistryError registry_error(LSTATUS status) {
    return RegistryError{status == ERROR_ACCESS_DENIED, windows_error_text(static_cast<DWORD>(status))};
}

// The existing Run key: the manager never creates it.
LSTATUS open_run_key(REGSAM access, unique_hkey& key) {
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(RUN_REGISTRY_PATH).c_str(), 0, access, key.put());
}

}  // namespace

std::optional<RunValue> Win32AutostartRegistry::read_run_value() {
    unique_hkey key;
    // A missing key, a missing value and a failed open all look the same to the caller.
    if (open_run_key(KEY_QUERY_VALUE, key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), RUN_VALUE_NAME, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // A value of another type is reported as present but unusable, which keeps it distinct from a
    // missing one.
    if (type != REG_SZ) return RunValue{false, {}};
    if (size > MOST_RUN_VALUE_BYTES) return std::nullopt;
    // Sizes are in bytes: four characters and their terminator take 10, which gives 5 + 2 = 7
    // elements. The spare room covers an odd byte count; a value that has outgrown it since the
    // first query fails the second.
    std::wstring buffer(size / sizeof(wchar_t) + 2, L'\0');
    DWORD read_size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key.get(), RUN_VALUE_NAME, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &read_size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // Registry strings may be stored with or without a terminator, so the text is cut at the first
    // one found.
    buffer.resize(read_size / sizeof(wchar_t));
    if (const auto end = buffer.find(L'\0'); end != std::wstring::npos) buffer.resize(end);
    return RunValue{true, to_utf8(buffer)};
}

std::optional<RegistryError> Win32AutostartRegistry::set_run_value(const std::string& data) {
    unique_hkey key;
    if (const LSTATUS status = open_run_key(KEY_SET_VALUE, key); status != ERROR_SUCCESS) return registry_error(status);
    // REG_SZ data counts its terminator: "ab" is written as 6 bytes.
    const std::wstring wide = to_wide(data);
    const LSTATUS status = ::RegSetValueExW(key.get(), RUN_VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return registry_error(status);
    return std::nullopt;
}

std::optional<RegistryError> Win32AutostartRegistry::delete_run_value() {
    unique_hkey key;
    if (const LSTATUS status = open_run_key(KEY_SET_VALUE, key); status != ERROR_SUCCESS) return registry_error(status);
    const LSTATUS status = ::RegDeleteValueW(key.get(), RUN_VALUE_NAME);
    // Deleting a value that is already absent counts as success.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return registry_error(status);
    return std::nullopt;
}

std::optional<bool> Win32Keyboard::is_control_key_down() {
    // The high bit tells whether the key is down now; the low bit is ignored.
    return (static_cast<unsigned short>(::GetAsyncKeyState(VK_CONTROL)) & 0x8000) != 0;
}

std::size_t SystemRandom::below(std::size_t count) {
    if (count == 0) return 0;
    // Only the hint is drawn with it; a failed source shows the first hint.
    const auto bytes = crypto_.random_bytes(sizeof(std::uint32_t));
    if (!bytes || bytes->size() != sizeof(std::uint32_t)) return 0;
    std::uint32_t value = 0;
    // The first byte ends up highest: 0, 0, 1, 2 give 258, and with a count of 5 the result is 3.
    for (const std::uint8_t byte : *bytes) value = (value << 8) | byte;
    return static_cast<std::size_t>(value % count);
}

}  // namespace kairon
