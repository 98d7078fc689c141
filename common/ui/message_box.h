// Message boxes in the system's font, modal to the window that owns them.
#pragma once

#include <windows.h>

#include <string>

namespace kairon::ui {

enum class MessageBoxResult { Ok, Yes, No, Cancel };

MessageBoxResult show_information(HWND owner, const std::wstring& title, const std::wstring& text);
MessageBoxResult show_warning(HWND owner, const std::wstring& title, const std::wstring& text);
MessageBoxResult show_error(HWND owner, const std::wstring& title, const std::wstring& text);
// Yes or No; closing the box counts as No.
MessageBoxResult ask_yes_no(HWND owner, const std::wstring& title, const std::wstring& text);
// Yes, No or Cancel; closing the box counts as Cancel.
MessageBoxResult ask_yes_no_cancel(HWND owner, const std::wstring& title, const std::wstring& text);

}  // namespace kairon::ui
