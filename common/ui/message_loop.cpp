#include "ui/message_loop.h"

#include <commctrl.h>

#include "ui/window.h"

namespace kairon::ui {

void init_common_controls() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_WIN95_CLASSES;
        return ::InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)done;
}

void dispatch_message(MSG& message) {
    if (message.hwnd) {
        HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
        if (root && Window::from_hwnd(root) && ::IsDialogMessageW(root, &message)) return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

int run_message_loop() {
    MSG message{};
    for (;;) {
        BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
        if (result == 0) return static_cast<int>(message.wParam);
        if (result == -1) return -1;
        dispatch_message(message);
    }
}

void post_quit(int exit_code) { ::PostQuitMessage(exit_code); }

bool process_pending_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        dispatch_message(message);
    }
    return true;
}

}  // namespace kairon::ui
