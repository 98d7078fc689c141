/*
 * Shows modal system message boxes and reduces their answers to the results callers expect. The
 * functions in the ui namespace choose buttons, icon and the answer for a failed call, and go
 * through show, the one place that calls MessageBoxW. show_message_box sits on top for callers
 * with narrow strings: it converts the text, picks the function for the kind and translates the
 * answer.
 */
#include "ui/message_box.h"

#include "os/win32/win32_util.h"

namespace kairon::ui {
namespace {

// Blocks until the box is closed. MessageBoxW returns 0 when it cannot show the box, which ends in
// the default case, so on_failure should be the answer that commits the user to nothing.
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
    // Folds every answer but Yes into No, so that callers have two cases to handle.
    return result == MessageBoxResult::Yes ? result : MessageBoxResult::No;
}

MessageBoxResult ask_yes_no_default_no(HWND owner, const std::wstring& title, const std::wstring& text) {
    // MB_DEFBUTTON2 puts the initial focus on the second button, No, so pressing Enter straight
    // away does not confirm.
    MessageBoxResult result = show(owner, title, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, MessageBoxResult::No);
    return result == MessageBoxResult::Yes ? result : MessageBoxResult::No;
}

MessageBoxResult ask_yes_no_cancel(HWND owner, const std::wstring& title, const std::wstring& text) {
    // Cancel is an answer of its own here and is passed on; a box that could not be shown counts
    // as Cancel too.
    return show(owner, title, text, MB_YESNOCANCEL | MB_ICONQUESTION, MessageBoxResult::Cancel);
}

}  // namespace kairon::ui

namespace kairon {

MessageResult show_message_box(HWND owner, MessageKind kind, const std::string& title, const std::string& text) {
    // Both wide strings are made before the switch and outlive the blocking call that reads them.
    const std::wstring wide_title = to_wide(title), wide_text = to_wide(text);
    ui::MessageBoxResult result = ui::MessageBoxResult::Ok;
    switch (kind) {
        case MessageKind::information: result = ui::show_information(owner, wide_title, wide_text); break;
        case MessageKind::warning: result = ui::show_warning(owner, wide_title, wide_text); break;
        case MessageKind::error: result = ui::show_error(owner, wide_title, wide_text); break;
        case MessageKind::yes_no: result = ui::ask_yes_no(owner, wide_title, wide_text); break;
        case MessageKind::yes_no_cancel: result = ui::ask_yes_no_cancel(owner, wide_title, wide_text); break;
        case MessageKind::yes_no_default_no: result = ui::ask_yes_no_default_no(owner, wide_title, wide_text); break;
    }
    switch (result) {
        case ui::MessageBoxResult::Yes: return MessageResult::yes;
        case ui::MessageBoxResult::No: return MessageResult::no;
        case ui::MessageBoxResult::Cancel: return MessageResult::cancel;
        // Ok leaves the switch for the common return below.
        case ui::MessageBoxResult::Ok: break;
    }
    return MessageResult::ok;
}

}  // namespace kairon
