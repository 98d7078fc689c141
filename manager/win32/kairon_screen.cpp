#include "kairon_screen.h"

#include <shellapi.h>

#include "os/win32/win32_util.h"
#include "ui/message_box.h"

namespace kairon {

KaironWin32Screen::KaironWin32Screen(ui::Window& main_window, Timers& timers)
    : main_window_(main_window),
      auth_dialogs_(timers, AuthDialogStyle{true, 10}, [this](const Window* window) { return window_of(window); }) {}

void KaironWin32Screen::attach(KaironApp& app) { view_ = std::make_unique<MainWindowView>(main_window_, app); }

HWND KaironWin32Screen::window_of(const Window*) const { return main_window_.hwnd(); }

MessageResult KaironWin32Screen::show_message(const Window* owner, MessageKind kind, const std::string& title,
                                              const std::string& text) {
    const HWND hwnd = window_of(owner);
    const std::wstring wide_title = to_wide(title), wide_text = to_wide(text);
    ui::MessageBoxResult result = ui::MessageBoxResult::Ok;
    switch (kind) {
        case MessageKind::information: result = ui::show_information(hwnd, wide_title, wide_text); break;
        case MessageKind::warning: result = ui::show_warning(hwnd, wide_title, wide_text); break;
        case MessageKind::error: result = ui::show_error(hwnd, wide_title, wide_text); break;
        case MessageKind::yes_no: result = ui::ask_yes_no(hwnd, wide_title, wide_text); break;
        case MessageKind::yes_no_cancel: result = ui::ask_yes_no_cancel(hwnd, wide_title, wide_text); break;
    }
    switch (result) {
        case ui::MessageBoxResult::Yes: return MessageResult::yes;
        case ui::MessageBoxResult::No: return MessageResult::no;
        case ui::MessageBoxResult::Cancel: return MessageResult::cancel;
        case ui::MessageBoxResult::Ok: break;
    }
    return MessageResult::ok;
}

bool KaironWin32Screen::run_auth_dialog(const Window* parent, const std::string& message,
                                        const std::function<bool(const std::string&)>& attempt) {
    return auth_dialogs_.run_auth_dialog(parent, message, attempt);
}

void KaironWin32Screen::create_main_gui(std::size_t selected_tab_index) {
    if (!view_) return;
    view_->build(selected_tab_index);
    if (!main_window_.is_visible()) main_window_.show();
}

std::size_t KaironWin32Screen::selected_tab_index() const { return view_ ? view_->selected_tab_index() : 0; }

void KaironWin32Screen::refresh_dirty_indicator() {
    if (view_) view_->refresh_dirty_indicator();
}

void KaironWin32Screen::destroy_main_window() { main_window_.close(); }

void KaironWin32Screen::open_web_address(const std::string& url) {
    // Only web addresses: the text is handed to the shell, which would run anything else.
    if (url.rfind("https://", 0) != 0) return;
    ::ShellExecuteW(main_window_.hwnd(), L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kairon
