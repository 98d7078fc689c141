// Files on Windows: bounded reads of regular files, and replacing a file in one step, by a new
// file written through and flushed, then moved over the old one by a rename that the file system
// carries out whole.
#include <windows.h>

#include <algorithm>

#include "core/file_io.h"
#include "core/paths.h"
#include "win32_util.h"

namespace kairon {
namespace {

std::string read_failure(const std::filesystem::path& path, DWORD code) {
    return "Cannot read '" + path_to_utf8(path) + "': " + windows_error_text(code);
}

// Opening asks nothing of a pipe's server and does not wait; only a disk file is read after it.
unique_file_handle open_for_reading(const std::filesystem::path& path, DWORD access) {
    return unique_file_handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The stamp of an open regular file, or nothing for a directory, pipe or device.
std::optional<FileStamp> stamp_of(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
    FileStamp stamp;
    stamp.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    stamp.last_write = static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                                 information.ftLastWriteTime.dwLowDateTime);
    stamp.volume = information.dwVolumeSerialNumber;
    stamp.file_id = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return stamp;
}

class Win32FileReplacementSteps : public FileReplacementSteps {
public:
    ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) override {
        unique_file_handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return windows_error_text(::GetLastError());
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            DWORD written = 0;
            if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return windows_error_text(::GetLastError());
            if (written == 0) return windows_error_text(ERROR_WRITE_FAULT);
            bytes.remove_prefix(written);
        }
        if (!::FlushFileBuffers(file.get())) return windows_error_text(::GetLastError());
        return std::nullopt;
    }

    ErrorText move_over(const std::filesystem::path& temporary, const std::filesystem::path& target) override {
        if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return windows_error_text(::GetLastError());
        }
        return std::nullopt;
    }

    void remove(const std::filesystem::path& temporary) override { ::DeleteFileW(temporary.c_str()); }
};

}  // namespace

Expected<FileContent> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using Result = Expected<FileContent>;
    const unique_file_handle file = open_for_reading(path, GENERIC_READ);
    if (!file) return Result::failure(read_failure(path, ::GetLastError()));
    const std::optional<FileStamp> stamp = stamp_of(file.get());
    if (!stamp) return Result::failure(not_a_regular_file_text(path));
    if (stamp->size > max_bytes) return Result::failure(file_too_large_text(path, max_bytes));

    FileContent content;
    content.stamp = *stamp;
    // One byte more than allowed tells a file that grew since it was measured.
    content.bytes.resize(static_cast<std::size_t>(stamp->size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.bytes.size()) {
            if (filled > max_bytes) return Result::failure(file_too_large_text(path, max_bytes));
            content.bytes.resize(std::min(max_bytes + 1, filled * 2 + 4096));
        }
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(content.bytes.size() - filled, 1u << 20));
        DWORD count = 0;
        if (!::ReadFile(file.get(), content.bytes.data() + filled, wanted, &count, nullptr))
            return Result::failure(read_failure(path, ::GetLastError()));
        if (count == 0) break;
        filled += count;
    }
    content.bytes.resize(filled);
    return content;
}

std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    const unique_file_handle file = open_for_reading(path, FILE_READ_ATTRIBUTES);
    if (!file) return std::nullopt;
    return stamp_of(file.get());
}

namespace {

// A drive letter's root, or nothing for a UNC path, a device path or one without a drive.
std::optional<std::wstring> drive_root(const std::filesystem::path& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return std::nullopt;
    full.resize(length);
    std::wstring_view view = full;
    if (view.starts_with(L"\\\\?\\")) view.remove_prefix(4);
    if (view.size() >= 2 && view[1] == L':' && ((view[0] >= L'A' && view[0] <= L'Z') || (view[0] >= L'a' && view[0] <= L'z'))) {
        return std::wstring{view[0], L':', L'\\'};
    }
    return std::nullopt;
}

}  // namespace

// Only the drive's kind is asked: that does not touch the device itself.
bool path_may_block(const std::filesystem::path& path) {
    const std::optional<std::wstring> root = drive_root(path);
    return !root || ::GetDriveTypeW(root->c_str()) != DRIVE_FIXED;
}

FileReplacementSteps& system_file_replacement_steps() {
    static Win32FileReplacementSteps steps;
    return steps;
}

}  // namespace kairon
