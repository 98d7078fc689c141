#include "ui/file_dialog.h"

#include <commdlg.h>

#include "os/win32/system_library.h"

namespace kairon::ui {
namespace {

// Pairs of texts, each ending in a NUL, and one more NUL at the end.
std::wstring filter_text(const std::vector<FileFilter>& filters) {
    std::wstring filter;
    for (const auto& entry : filters) {
        filter += entry.name;
        filter.push_back(L'\0');
        filter += entry.pattern;
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');
    return filter;
}

using FileDialogFunction = BOOL(WINAPI*)(OPENFILENAMEW*);

// Runs the open or the save dialog; the chosen path, or nothing when it was cancelled.
template <class Args>
std::optional<std::wstring> run_file_dialog(const Args& args, std::wstring suggested, DWORD flags,
                                            FileDialogFunction dialog_function) {
    const std::wstring filter = filter_text(args.filters);
    std::wstring path = suggested.substr(0, 32767);
    path.resize(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = args.owner;
    dialog.lpstrFilter = args.filters.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrInitialDir = args.initial_folder.empty() ? nullptr : args.initial_folder.c_str();
    dialog.lpstrTitle = args.title.empty() ? nullptr : args.title.c_str();
    dialog.lpstrDefExt = args.default_extension.empty() ? nullptr : args.default_extension.c_str();
    dialog.Flags = flags | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (!dialog_function || !dialog_function(&dialog)) return std::nullopt;
    path.resize(path.find(L'\0'));
    return path;
}

}  // namespace

// Both are bound at the first dialog: comdlg32 brings the shell and the printing system with it,
// which a program that never asks for a file should not carry.
std::optional<std::wstring> ask_open_file(const OpenFileArgs& args) {
    static const auto get_open_file_name = system_function<FileDialogFunction>(L"comdlg32.dll", "GetOpenFileNameW");
    return run_file_dialog(args, {}, OFN_FILEMUSTEXIST, get_open_file_name);
}

std::optional<std::wstring> ask_save_file(const SaveFileArgs& args) {
    static const auto get_save_file_name = system_function<FileDialogFunction>(L"comdlg32.dll", "GetSaveFileNameW");
    return run_file_dialog(args, args.file_name, OFN_OVERWRITEPROMPT, get_save_file_name);
}

}  // namespace kairon::ui
