// Small owners for Win32 handles and the text conversions that every Windows call needs.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kairon {

// The value that holds no handle, for most kinds: null.
struct null_handle_value {
    template <class Pointer>
    static Pointer get() noexcept {
        return Pointer{};
    }
};

// CreateFileW and FindFirstFileW report failure with INVALID_HANDLE_VALUE rather than null.
struct invalid_handle_value {
    template <class Pointer>
    static Pointer get() noexcept {
        return INVALID_HANDLE_VALUE;
    }
};

// The owner of one handle, which `Close` releases; `Empty` gives the value that holds none. A
// new kind of handle is one line: `using unique_x = unique_any<X, &::CloseX>;`.
template <class Pointer, auto Close, class Empty = null_handle_value>
class unique_any {
public:
    using pointer = Pointer;

    unique_any() noexcept = default;
    explicit unique_any(pointer value) noexcept : value_(value) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != empty(); }

    void reset(pointer value = empty()) noexcept {
        if (value_ != empty()) Close(value_);
        value_ = value;
    }
    pointer release() noexcept { return std::exchange(value_, empty()); }
    // For the out-parameter of the creating call; whatever was held is released first.
    pointer* put() noexcept {
        reset();
        return &value_;
    }

private:
    static pointer empty() noexcept { return Empty::template get<pointer>(); }

    pointer value_ = empty();
};

// The clipboard, open for this thread: the value is 1 while it is open.
inline void close_clipboard(int) noexcept { ::CloseClipboard(); }

// Kernel handles whose empty value is null (processes, threads, events, mutexes, pipes).
using unique_handle = unique_any<HANDLE, &::CloseHandle>;
using unique_file_handle = unique_any<HANDLE, &::CloseHandle, invalid_handle_value>;
using unique_hkey = unique_any<HKEY, &::RegCloseKey>;
using unique_hmodule = unique_any<HMODULE, &::FreeLibrary>;
using unique_clipboard = unique_any<int, &close_clipboard>;
// A global memory block locked with GlobalLock.
using unique_global_lock = unique_any<HGLOBAL, &::GlobalUnlock>;
// Memory that the system allocated for the caller (FormatMessageW, CommandLineToArgvW).
template <class Pointer>
using unique_local_memory = unique_any<Pointer, &::LocalFree>;

// Invalid UTF-8 or UTF-16 is replaced (U+FFFD), never refused.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's own text for a Win32 error code, in the system's language and in UTF-8,
// without the trailing line end and full stop; "error N" when the system has none.
std::string windows_error_text(DWORD code);

// The folder of the running program.
std::filesystem::path application_directory();

// The Windows system directory (C:\Windows\System32), or nothing when it cannot be read.
std::optional<std::wstring> system_directory();

}  // namespace kairon
