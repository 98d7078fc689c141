#include "ui/focus.h"

namespace kairon::ui {
namespace {

constexpr UINT PROMPT_ANSWER_MS = 200;

}  // namespace

bool answers_promptly(HWND window) {
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, PROMPT_ANSWER_MS, &ignored) != 0;
}

void force_focus(HWND window, HWND control) {
    if (!window || !::IsWindow(window)) return;
    HWND foreground = ::GetForegroundWindow();
    DWORD own_thread = ::GetCurrentThreadId();
    DWORD foreground_thread = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : own_thread;
    // Windows lets a thread take the foreground only while it shares input with the one that has
    // it; a thread that does not answer is left alone, and the window comes forward as far as
    // Windows lets it.
    bool attached = foreground_thread != own_thread && answers_promptly(foreground) &&
                    ::AttachThreadInput(foreground_thread, own_thread, TRUE) != FALSE;
    ::BringWindowToTop(window);
    ::SetForegroundWindow(window);
    ::SetActiveWindow(window);
    if (attached) ::AttachThreadInput(foreground_thread, own_thread, FALSE);
    ::SetFocus(control && ::IsWindow(control) ? control : window);
}

}  // namespace kairon::ui
