// Whether a button's BN_CLICKED comes from the person pressing it: a click, Space, or BM_CLICK
// (which a screen reader's default action sends). On Windows a radio button that is not checked
// also sends BN_CLICKED when it merely gets the focus, by Tab or from the program; where every
// radio button stands alone (one per rule), that notification must choose nothing.
#pragma once

#include <windows.h>

namespace kairon::ui {

class DeliberatePress {
public:
    // Runs the control's own handling of a message; a BN_CLICKED sent during it counts as a press
    // when the message is one that presses a button.
    template <class Handle>
    LRESULT handle(UINT message, WPARAM wparam, Handle own) {
        const bool presses = message == WM_LBUTTONUP || message == BM_CLICK || (message == WM_KEYUP && wparam == VK_SPACE);
        if (presses) ++depth_;
        const LRESULT result = own();
        if (presses) --depth_;
        return result;
    }
    // Inside the handling of a message that presses the button.
    bool pressing() const { return depth_ > 0; }

    // Tells Windows itself not to send BN_CLICKED when the radio button gets the focus.
    static void stop_clicks_on_focus(HWND radio_button) { ::SendMessageW(radio_button, BM_SETDONTCLICK, TRUE, 0); }

private:
    int depth_ = 0;
};

}  // namespace kairon::ui
