// Small owners for Win32 handles and the text conversions that every Windows call needs.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kairon {

// An owner of one handle: `Traits::invalid()` is the empty value, `Traits::close` releases it.
template <class Traits>
class unique_any {
public:
    using pointer = typename Traits::pointer;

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
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

    void reset(pointer value = Traits::invalid()) noexcept {
        if (value_ != Traits::invalid()) Traits::close(value_);
        value_ = value;
    }
    pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }
    // For the out-parameter of the creating call; whatever was held is released first.
    pointer* put() noexcept {
        reset();
        return &value_;
    }

private:
    pointer value_ = Traits::invalid();
};

// Kernel handles whose empty value is null (processes, threads, events, mutexes, pipes).
struct handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { ::CloseHandle(value); }
};

// CreateFileW and FindFirstFileW report failure with INVALID_HANDLE_VALUE rather than null.
struct file_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer value) noexcept { ::CloseHandle(value); }
};

struct hkey_traits {
    using pointer = HKEY;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { ::RegCloseKey(value); }
};

struct hmodule_traits {
    using pointer = HMODULE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { ::FreeLibrary(value); }
};

// The clipboard, open for this thread: the value is 1 while it is open.
struct clipboard_traits {
    using pointer = int;
    static pointer invalid() noexcept { return 0; }
    static void close(pointer) noexcept { ::CloseClipboard(); }
};

// A global memory block locked with GlobalLock.
struct global_lock_traits {
    using pointer = HGLOBAL;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { ::GlobalUnlock(value); }
};

using unique_handle = unique_any<handle_traits>;
using unique_file_handle = unique_any<file_handle_traits>;
using unique_hkey = unique_any<hkey_traits>;
using unique_hmodule = unique_any<hmodule_traits>;
using unique_clipboard = unique_any<clipboard_traits>;
using unique_global_lock = unique_any<global_lock_traits>;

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
