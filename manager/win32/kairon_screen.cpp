/*
 * Carries out the application's screen requests with real windows: message boxes, dialogs, the
 * countdown and the main window's content. Owners arrive as abstract `DialogOwner` pointers, and
 * `window_of` turns them into window handles for the message boxes and the dialog helpers alike.
 * The application is made with a reference to this screen, so the main view can only be added
 * afterwards, through `attach`.
 */
#include "kairon_screen.h"

#include <shellapi.h>

#include "os/win32/win32_util.h"
#include "password_change_dialog.h"
#include "ui/message_box.h"
#include "views/countdown_window_view.h"

namespace kairon {

KaironWin32Screen::KaironWin32Screen(ui::Window& main_window, Timers& timers)
    : main_window_(main_window),
      auth_dialogs_(timers, AuthDialogStyle{true, 10}, [this](const DialogOwner* window) { return window_of(window); }),
      progress_views_([this](const DialogOwner* window) { return window_of(window); }) {}

void KaironWin32Screen::attach(KaironApp& app) { view_ = std::make_unique<MainWindowView>(main_window_, app); }

// A null owner, an owner of another type, or one whose window does not exist falls through to the
// main window, since `dynamic_cast` gives null for the first two.
HWND KaironWin32Screen::window_of(const DialogOwner* window) const {
    if (const auto* countdown = dynamic_cast<const CountdownWindowView*>(window); countdown && countdown->hwnd()) {
        return countdown->hwnd();
    }
    if (const auto* dialog = dynamic_cast<const PasswordChangeDialog*>(window)) {
        // The cast is there only to call `window()`; the dialog is not changed, just asked for its
        // handle.
        if (HWND hwnd = const_cast<PasswordChangeDialog*>(dialog)->window().hwnd()) return hwnd;
    }
    return main_window_.hwnd();
}

MessageResult KaironWin32Screen::show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                                const std::string& text) {
    return show_message_box(window_of(owner), kind, title, text);
}

bool KaironWin32Screen::run_auth_dialog(const DialogOwner* parent, const std::string& message, const PasswordAttempt& attempt) {
    return auth_dialogs_.run_auth_dialog(parent, message, attempt);
}

// Does nothing until `attach` has made the view. On a rebuild the window is normally visible
// already and is not shown a second time.
void KaironWin32Screen::create_main_gui(std::size_t selected_tab_index) {
    if (!view_) return;
    ui::build_controls(main_window_, [&] { view_->build(selected_tab_index); });
    if (!main_window_.is_visible()) main_window_.show();
}

std::size_t KaironWin32Screen::selected_tab_index() const { return view_ ? view_->selected_tab_index() : 0; }

void KaironWin32Screen::destroy_main_window() { main_window_.close(); }

bool KaironWin32Screen::main_window_exists() const { return main_window_.hwnd() != nullptr; }

void KaironWin32Screen::hide_main_window() { main_window_.hide(); }

void KaironWin32Screen::show_main_window() { main_window_.show(); }

std::unique_ptr<CountdownWindow> KaironWin32Screen::create_countdown_window(const CountdownWindowContent& content,
                                                                            const CountdownButtons& buttons) {
    return std::make_unique<CountdownWindowView>(content, buttons);
}

std::unique_ptr<DownloadProgress> KaironWin32Screen::open_download_progress(const DialogOwner* owner,
                                                                            std::function<void()> on_cancel) {
    return progress_views_.open_download_progress(owner, std::move(on_cancel));
}

void KaironWin32Screen::open_web_address(const std::string& url) {
    // Only web addresses: the text is handed to the shell, which would run anything else.
    if (url.rfind("https://", 0) != 0) return;
    ::ShellExecuteW(main_window_.hwnd(), L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void KaironWin32Screen::run_password_change_dialog(const PasswordDialogHandlers& handlers) {
    PasswordChangeDialog dialog(handlers);
    dialog.run(main_window_.hwnd());
}

}  // namespace kairon
