// The password dialog on screen. The two programs differ in where Return tries the password and
// in the space around the buttons.
#pragma once

#include <windows.h>

#include <functional>

#include "core/auth_dialog.h"
#include "core/ports.h"

namespace kairon {

struct AuthDialogStyle {
    bool return_anywhere = false;  // the manager: anywhere in the dialog; the monitor: only in the entry
    int button_side_space = 5;     // pixels at 96 DPI on each side of each button
};

class AuthDialogView : public AuthDialogs {
public:
    // `window_of` gives the HWND of a parent window, and of the main window for null.
    AuthDialogView(Timers& timers, AuthDialogStyle style, std::function<HWND(const DialogOwner*)> window_of);

    bool run_auth_dialog(const DialogOwner* parent, const std::string& message, const PasswordAttempt& attempt) override;

private:
    Timers& timers_;
    AuthDialogStyle style_;
    std::function<HWND(const DialogOwner*)> window_of_;
};

// Where the dialog goes: centred on a laid-out parent, else on the screen, never at negative
// coordinates. All values in device pixels.
POINT auth_dialog_position(const RECT& parent_client_on_screen, SIZE dialog, SIZE screen);

}  // namespace kairon
