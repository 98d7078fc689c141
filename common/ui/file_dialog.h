#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kairon::ui {

struct FileFilter {
    std::wstring name{};     // "CSV ファイル"
    std::wstring pattern{};  // "*.csv", several joined with ';'
};

struct OpenFileArgs {
    HWND owner = nullptr;
    std::wstring title{};
    std::wstring initial_folder{};
    std::vector<FileFilter> filters{};
    std::wstring default_extension{};  // "csv": added to a name typed without one
};

// The system's file-open dialog; the chosen path, or nothing when it was cancelled.
std::optional<std::wstring> ask_open_file(const OpenFileArgs& args);

struct SaveFileArgs {
    HWND owner = nullptr;
    std::wstring title{};
    std::wstring initial_folder{};
    std::wstring file_name{};  // suggested
    std::vector<FileFilter> filters{};
    std::wstring default_extension{};  // "csv": added to a name typed without one
};

// The system's file-save dialog, which asks before an existing file is replaced; the chosen path,
// or nothing when it was cancelled.
std::optional<std::wstring> ask_save_file(const SaveFileArgs& args);

}  // namespace kairon::ui
