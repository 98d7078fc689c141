// The monitor's screen: countdown windows, message boxes and the password dialog over the hidden
// main window "KaironApp".
#pragma once

#include <windows.h>

#include "ovix_app.h"
#include "ui/window.h"
#include "views/auth_dialog_view.h"

namespace kairon {

// One object serves as countdown factory, message boxes and password dialogs, so the dialogs share
// one rule for choosing their owner.
class OvixWin32Screen : public OvixScreen {
public:
    OvixWin32Screen(ui::Window& main_window, Timers& timers);

    std::unique_ptr<CountdownWindow> create_countdown_window(const CountdownWindowContent& content,
                                                             const CountdownButtons& buttons) override;
    MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override;
    bool run_auth_dialog(const DialogOwner* parent, const std::string& message,
                         const PasswordAttempt& attempt) override;
    void close_main_window() override;

private:
    HWND window_of(const DialogOwner* window) const;

    // Not owned: the window must outlive this screen, so run_monitor declares it first.
    ui::Window& main_window_;
    // Its owner callback captures this screen's address, so a copied or moved screen would leave
    // it calling the old object.
    AuthDialogView auth_dialogs_;
};

}  // namespace kairon
