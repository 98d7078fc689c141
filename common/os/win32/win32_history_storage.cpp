// The history's files on Windows. Every handle shares reading, writing and deletion, so that the
// two programs, a reader and a rename never shut each other out; a handle that another program
// holds without sharing makes the open fail at once rather than wait.
#include "win32_history_storage.h"

#include <windows.h>

#include <algorithm>

#include "core/history_file.h"
#include "core/paths.h"
#include "win32_util.h"

namespace kairon {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string failure(std::string_view what, const std::filesystem::path& path, DWORD code) {
    return std::string(what) + " '" + path_to_utf8(path) + "': " + windows_error_text(code);
}

std::string not_regular(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " '" + path_to_utf8(path) + "': not a regular file";
}

// A disk file, not a directory (a junction included), device or pipe.
bool is_regular(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) return false;
    return (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// One WriteFile of all the bytes: a short count is a failure, never followed by a second write
// that another program's line could come between.
ErrorText write_once(HANDLE file, std::string_view bytes, std::string_view what, const std::filesystem::path& path) {
    if (bytes.empty()) return std::nullopt;
    if (bytes.size() > MAXDWORD) return failure(what, path, ERROR_INVALID_PARAMETER);
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return failure(what, path, ::GetLastError());
    if (written != bytes.size()) return failure(what, path, ERROR_HANDLE_DISK_FULL);
    return std::nullopt;
}

// Windows makes each write on a handle for appending land whole at the end of the file. Wine
// looks the end up and then writes there, so that two programs appending at once can overwrite
// each other's line; the writers of this system therefore also hold a lock around the write, on a
// byte far beyond any end of file, where it stands in no reader's way. A lock that another holds
// for longer than a moment is not waited for: the line is written all the same.
class AppendLock {
public:
    explicit AppendLock(HANDLE file) : file_(file) {
        region_.OffsetHigh = 0x40000000;  // byte 2^62
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region_)) {
                locked_ = true;
                return;
            }
            if (::GetLastError() != ERROR_LOCK_VIOLATION) return;
            ::Sleep(1);
        }
    }
    ~AppendLock() {
        if (locked_) ::UnlockFileEx(file_, 0, 1, 0, &region_);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

private:
    HANDLE file_;
    OVERLAPPED region_{};
    bool locked_ = false;
};

bool is_read_only(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return ::GetFileInformationByHandle(file, &information) && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Append data without write data: every write lands at the end of the file as it is then,
// whoever else appends. Reading data is asked for only because a lock needs it. A file marked
// read-only is refused as Windows refuses it, also where the open went through (Wine, as root).
unique_file_handle open_for_appending(const std::filesystem::path& path, ErrorText& error) {
    unique_file_handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                          SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = failure("Cannot append to", path, ::GetLastError());
    } else if (!is_regular(file.get())) {
        error = not_regular("Cannot append to", path);
    } else if (is_read_only(file.get())) {
        error = failure("Cannot append to", path, ERROR_ACCESS_DENIED);
    }
    return file;
}

class Win32HistoryStorage : public HistoryStorage {
public:
    Expected<FileTail> read_tail(const std::filesystem::path& path, std::size_t max_bytes) override {
        using Result = Expected<FileTail>;
        FileTail tail;
        // Backup semantics open a directory too, so that it is told apart from a locked file.
        const unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return tail;
            return Result::failure(failure("Cannot read", path, code));
        }
        if (!is_regular(file.get())) return Result::failure(not_regular("Cannot read", path));
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file.get(), &size)) return Result::failure(failure("Cannot read", path, ::GetLastError()));
        tail.exists = true;
        tail.size = static_cast<std::uint64_t>(size.QuadPart);
        const std::uint64_t from = tail_read_offset(tail.size, max_bytes);
        LARGE_INTEGER position{};
        position.QuadPart = static_cast<LONGLONG>(from);
        if (!::SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN))
            return Result::failure(failure("Cannot read", path, ::GetLastError()));
        tail.bytes.resize(static_cast<std::size_t>(tail.size - from));
        std::size_t filled = 0;
        while (filled < tail.bytes.size()) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(tail.bytes.size() - filled, 1u << 20));
            DWORD count = 0;
            if (!::ReadFile(file.get(), tail.bytes.data() + filled, wanted, &count, nullptr))
                return Result::failure(failure("Cannot read", path, ::GetLastError()));
            if (count == 0) break;  // the file shrank meanwhile
            filled += count;
        }
        end_tail_read(tail, filled, max_bytes);
        return tail;
    }

    ErrorText append(const std::filesystem::path& path, std::string_view bytes) override {
        ErrorText error;
        const unique_file_handle file = open_for_appending(path, error);
        if (error) return error;
        const AppendLock lock(file.get());
        return write_once(file.get(), bytes, "Cannot append to", path);
    }

    ErrorText check_append(const std::filesystem::path& path) override {
        ErrorText error;
        open_for_appending(path, error);
        return error;
    }

    ErrorText rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return failure("Cannot rename", from, ::GetLastError());
        return std::nullopt;
    }

    ErrorText write_in_place(const std::filesystem::path& path, std::string_view bytes) override {
        const unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return failure("Cannot write", path, ::GetLastError());
        if (!is_regular(file.get())) return not_regular("Cannot write", path);
        if (ErrorText error = write_once(file.get(), bytes, "Cannot write", path)) return error;
        if (!::SetEndOfFile(file.get())) return failure("Cannot write", path, ::GetLastError());
        return std::nullopt;
    }
};

}  // namespace

HistoryStorage& system_history_storage() {
    static Win32HistoryStorage storage;
    return storage;
}

double Win32SystemTimes::uptime_seconds() const { return static_cast<double>(::GetTickCount64()) / 1000.0; }

// Without it (never on Windows 7 and later) the awake time stands still, which finds no stall
// rather than one at every sleep.
double Win32SystemTimes::awake_seconds() const {
    ULONGLONG hundreds_of_nanoseconds = 0;
    if (!::QueryUnbiasedInterruptTime(&hundreds_of_nanoseconds)) return 0.0;
    return static_cast<double>(hundreds_of_nanoseconds) / 1e7;
}

std::optional<std::int64_t> Win32SystemTimes::last_shutdown_unix_seconds() const {
    constexpr ULONGLONG unix_epoch = 116444736000000000ULL;  // 1970-01-01 as a FILETIME
    FILETIME shutdown{};
    DWORD size = sizeof shutdown;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Windows", L"ShutdownTime",
                       RRF_RT_REG_BINARY, nullptr, &shutdown, &size) != ERROR_SUCCESS ||
        size != sizeof shutdown) {
        return std::nullopt;
    }
    const ULONGLONG ticks = static_cast<ULONGLONG>(shutdown.dwHighDateTime) << 32 | shutdown.dwLowDateTime;
    if (ticks < unix_epoch) return std::nullopt;
    return static_cast<std::int64_t>((ticks - unix_epoch) / 10'000'000ULL);
}

}  // namespace kairon
