#include "ui/file_dialog.h"

#include <commdlg.h>

#include "os/win32/system_library.h"

namespace kairon::ui {

std::optional<std::wstring> ask_open_file(const OpenFileArgs& args) {
    // Pairs of texts, each ending in a NUL, and one more NUL at the end.
    std::wstring filter;
    for (const auto& entry : args.filters) {
        filter += entry.name;
        filter.push_back(L'\0');
        filter += entry.pattern;
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');

    std::wstring path(32768, L'\0');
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
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
    // Bound at the first dialog: comdlg32 brings the shell and the printing system with it, which
    // a program that never asks for a file should not carry.
    static const auto get_open_file_name =
        system_function<decltype(&::GetOpenFileNameW)>(L"comdlg32.dll", "GetOpenFileNameW");
    if (!get_open_file_name || !get_open_file_name(&dialog)) return std::nullopt;
    path.resize(path.find(L'\0'));
    return path;
}

}  // namespace kairon::ui
