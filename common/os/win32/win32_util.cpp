/*
 * Converts text between UTF-8 and UTF-16, turns error codes into readable text and finds the
 * system's and the program's folders. The calls that fill a buffer of unknown length are handled
 * in one of three ways: measure first, let the system allocate, or retry with a larger buffer.
 */
#include "win32_util.h"

#include <climits>
#include <cwctype>

namespace kairon {

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(utf8.size());
    // The first call only measures, the second converts. As the length is passed explicitly, no
    // terminator is counted and embedded nulls are kept.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
    wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return wide;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(wide.size());
    // The size is in bytes, not characters: one U+3002 needs 3.
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
    utf8.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return utf8;
}

std::string windows_error_text(DWORD code) {
    unique_local_memory<wchar_t*> buffer;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With ALLOCATE_BUFFER the function stores a pointer to its own memory through this argument,
    // hence the cast; the owner frees it with LocalFree. Inserts such as %1 stay as they are,
    // since no arguments are passed.
    const DWORD length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer) text.assign(buffer.get(), length);
    // Japanese system messages end with an ideographic full stop rather than a dot.
    while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.' || text.back() == L'\u3002')) text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return to_utf8(text);
}

std::optional<std::wstring> system_directory() {
    wchar_t buffer[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    // On success the length excludes the terminator: C:\Windows\System32 gives 19. If the buffer
    // is too small, it is the size needed including the terminator, which the second call below
    // uses.
    if (length > 0 && length < MAX_PATH) return std::wstring(buffer, length);
    if (length == 0) return std::nullopt;
    std::wstring path(length, L'\0');
    const UINT written = ::GetSystemDirectoryW(path.data(), length);
    if (written == 0 || written >= length) return std::nullopt;
    path.resize(written);
    return path;
}

std::filesystem::path application_directory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::filesystem::current_path();
        // A path that does not fit is cut and the full buffer size returned, so only a smaller
        // length proves it complete. Otherwise the buffer doubles: 260, 520, 1040.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace kairon
