#include "ui/message_loop.h"

#include <commctrl.h>

#include <vector>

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

namespace {

// Messages being handled on this thread, nested loops included.
int dispatch_depth = 0;
std::vector<std::shared_ptr<void>> waiting_for_release;

void release_if_idle() {
    if (dispatch_depth != 0 || waiting_for_release.empty()) return;
    // Releasing may retire further objects; they wait for the next turn.
    auto released = std::move(waiting_for_release);
    waiting_for_release.clear();
    released.clear();
}

}  // namespace

void release_when_idle(std::shared_ptr<void> object) { waiting_for_release.push_back(std::move(object)); }

std::size_t objects_waiting_for_release() { return waiting_for_release.size(); }

void dispatch_message(MSG& message) {
    ++dispatch_depth;
    if (message.hwnd) {
        HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
        if (root && Window::from_hwnd(root) && ::IsDialogMessageW(root, &message)) {
            --dispatch_depth;
            return;
        }
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    --dispatch_depth;
}

int run_message_loop() {
    MSG message{};
    for (;;) {
        release_if_idle();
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
    release_if_idle();
    return true;
}

}  // namespace kairon::ui
