#include "ui/focus.h"

namespace kairon::ui {

void force_focus(HWND window, HWND control) {
    if (!window || !::IsWindow(window)) return;
    HWND foreground = ::GetForegroundWindow();
    DWORD own_thread = ::GetCurrentThreadId();
    DWORD foreground_thread = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : own_thread;
    // Windows lets a thread take the foreground only while it shares input with the one that has it.
    bool attached = foreground_thread != own_thread &&
                    ::AttachThreadInput(foreground_thread, own_thread, TRUE) != FALSE;
    ::BringWindowToTop(window);
    ::SetForegroundWindow(window);
    ::SetActiveWindow(window);
    if (attached) ::AttachThreadInput(foreground_thread, own_thread, FALSE);
    ::SetFocus(control && ::IsWindow(control) ? control : window);
}

}  // namespace kairon::ui
