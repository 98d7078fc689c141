// Replacing a file in one step on Windows: a new file written through and flushed, then moved
// over the old one by a rename that the file system carries out whole.
#include <windows.h>

#include <algorithm>

#include "core/file_io.h"
#include "win32_util.h"

namespace kairon {
namespace {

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

FileReplacementSteps& system_file_replacement_steps() {
    static Win32FileReplacementSteps steps;
    return steps;
}

}  // namespace kairon
