#include "ui/message_box.h"

namespace kairon::ui {
namespace {

MessageBoxResult show(HWND owner, const std::wstring& title, const std::wstring& text, UINT flags,
                      MessageBoxResult on_failure) {
    switch (::MessageBoxW(owner, text.c_str(), title.c_str(), flags)) {
        case IDOK: return MessageBoxResult::Ok;
        case IDYES: return MessageBoxResult::Yes;
        case IDNO: return MessageBoxResult::No;
        case IDCANCEL: return MessageBoxResult::Cancel;
        default: return on_failure;
    }
}

}  // namespace

MessageBoxResult show_information(HWND owner, const std::wstring& title, const std::wstring& text) {
    return show(owner, title, text, MB_OK | MB_ICONINFORMATION, MessageBoxResult::Ok);
}

MessageBoxResult show_warning(HWND owner, const std::wstring& title, const std::wstring& text) {
    return show(owner, title, text, MB_OK | MB_ICONWARNING, MessageBoxResult::Ok);
}

MessageBoxResult show_error(HWND owner, const std::wstring& title, const std::wstring& text) {
    return show(owner, title, text, MB_OK | MB_ICONERROR, MessageBoxResult::Ok);
}

MessageBoxResult ask_yes_no(HWND owner, const std::wstring& title, const std::wstring& text) {
    MessageBoxResult result = show(owner, title, text, MB_YESNO | MB_ICONQUESTION, MessageBoxResult::No);
    return result == MessageBoxResult::Yes ? result : MessageBoxResult::No;
}

MessageBoxResult ask_yes_no_cancel(HWND owner, const std::wstring& title, const std::wstring& text) {
    return show(owner, title, text, MB_YESNOCANCEL | MB_ICONQUESTION, MessageBoxResult::Cancel);
}

}  // namespace kairon::ui
