// Helpers for the widget-kit tests: waiting for the message loop, and window geometry.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/geometry.h"
#include "ui/message_loop.h"

namespace kairon::test {

// Runs the thread's messages until the condition holds or the time-out passes; true when it held.
inline bool pump_until(const std::function<bool()>& condition, DWORD timeout_ms = 5000) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    for (;;) {
        ui::process_pending_messages();
        if (condition()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Runs the thread's messages for a while, for events that must not come.
inline void pump_for(DWORD duration_ms) {
    pump_until([] { return false; }, duration_ms);
}

// A child window's rectangle in the client coordinates of another window.
inline ui::Rect rect_in(HWND child, HWND reference) {
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, reference, reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// A window's client area as it is on the screen, in device pixels.
inline ui::Size client_size_on_screen(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

inline std::wstring window_text(HWND window) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return buffer;
}

}  // namespace kairon::test
