// Message boxes in the system's font, modal to the window that owns them.
#pragma once

#include <windows.h>

#include <string>

#include "core/ui_ports.h"

namespace kairon::ui {

enum class MessageBoxResult { Ok, Yes, No, Cancel };

MessageBoxResult show_information(HWND owner, const std::wstring& title, const std::wstring& text);
MessageBoxResult show_warning(HWND owner, const std::wstring& title, const std::wstring& text);
MessageBoxResult show_error(HWND owner, const std::wstring& title, const std::wstring& text);
// Yes or No; closing the box counts as No.
MessageBoxResult ask_yes_no(HWND owner, const std::wstring& title, const std::wstring& text);
// Yes or No with No as the default button; closing the box counts as No.
MessageBoxResult ask_yes_no_default_no(HWND owner, const std::wstring& title, const std::wstring& text);
// Yes, No or Cancel; closing the box counts as Cancel.
MessageBoxResult ask_yes_no_cancel(HWND owner, const std::wstring& title, const std::wstring& text);

}  // namespace kairon::ui

namespace kairon {

// The box of the kind the application asks for, in its words (UTF-8), with its answer.
MessageResult show_message_box(HWND owner, MessageKind kind, const std::string& title, const std::string& text);

}  // namespace kairon

namespace kairon::ui {

}  // namespace kairon::ui
