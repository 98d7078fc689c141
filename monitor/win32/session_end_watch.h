// The end of the Windows session (log-off, shutdown, restart) as the monitor's hidden main window
// is told of it. With Fast Startup a shutdown keeps the system's uptime counting, so the next
// start could not tell it from a monitor ended by force: the monitor says it ended instead.
#pragma once

#include <windows.h>

#include <functional>

namespace kairon {

class SessionEndWatch {
public:
    // `on_end` runs when WM_ENDSESSION says that the session ends; the process may be ended as
    // soon as it returns.
    SessionEndWatch(HWND window, std::function<void()> on_end);
    ~SessionEndWatch();
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR data);

    HWND window_;
    std::function<void()> on_end_;
    bool subclassed_ = false;
};

}  // namespace kairon
