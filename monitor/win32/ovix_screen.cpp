/*
 * Puts the monitor's countdown, message boxes and password prompts on screen. Both kinds of dialog
 * get their owner window from window_of, so they can open whether or not a countdown is showing.
 */
#include "ovix_screen.h"

#include "os/win32/win32_util.h"
#include "ui/message_box.h"
#include "views/countdown_window_view.h"

namespace kairon {

OvixWin32Screen::OvixWin32Screen(ui::Window& main_window, Timers& timers)
    : main_window_(main_window),
      auth_dialogs_(timers, AuthDialogStyle{false, 5}, [this](const DialogOwner* window) { return window_of(window); }) {}

std::unique_ptr<CountdownWindow> OvixWin32Screen::create_countdown_window(const CountdownWindowContent& content,
                                                                          const CountdownButtons& buttons) {
    return std::make_unique<CountdownWindowView>(content, buttons);
}

HWND OvixWin32Screen::window_of(const DialogOwner* window) const {
    // The cast yields null for a null owner as well as for one that is not a countdown view, and a
    // view may have no window handle. In each case the hidden main window becomes the owner.
    if (const auto* countdown = dynamic_cast<const CountdownWindowView*>(window); countdown && countdown->hwnd())
        return countdown->hwnd();
    return main_window_.hwnd();
}

MessageResult OvixWin32Screen::show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                                const std::string& text) {
    return show_message_box(window_of(owner), kind, title, text);
}

bool OvixWin32Screen::run_auth_dialog(const DialogOwner* parent, const std::string& message,
                                      const PasswordAttempt& attempt) {
    return auth_dialogs_.run_auth_dialog(parent, message, attempt);
}

void OvixWin32Screen::close_main_window() { main_window_.close(); }

}  // namespace kairon
