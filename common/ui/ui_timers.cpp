#include "ui/ui_timers.h"

#include <system_error>
#include <thread>
#include <utility>

#include "os/win32/win32_util.h"

namespace kairon::ui {

UiTimers::UiTimers() { hwnd_ = create_message_window(CLASS_NAME, this); }

UiTimers::~UiTimers() { destroy_detached(hwnd_); }

LRESULT UiTimers::receive_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only ids of pending timers fire: a message that another program posts finds nothing.
    if (message == WM_TIMER || message == TIMER_DUE) {
        fire(static_cast<TimerId>(wparam));
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

TimerId UiTimers::start_timer(int delay_ms, std::function<void()> callback) {
    TimerId id = next_id_++;
    if (!hwnd_) {
        if (on_arm_failure) on_arm_failure("the timers' window could not be created");
        return id;  // never fires; cancelling it is harmless
    }
    pending_.emplace(id, std::move(callback));
    if (const DWORD error = arm_system_timer(id, delay_ms)) {
        if (on_arm_failure) on_arm_failure(windows_error_text(error));
        wait_on_thread(id, delay_ms);
    }
    return id;
}

DWORD UiTimers::arm_system_timer(TimerId id, int delay_ms) {
    if (::SetTimer(hwnd_, static_cast<UINT_PTR>(id), static_cast<UINT>(delay_ms > 0 ? delay_ms : 0), nullptr)) return 0;
    const DWORD error = ::GetLastError();
    return error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY;
}

void UiTimers::wait_on_thread(TimerId id, int delay_ms) {
    const HWND target = hwnd_;
    try {
        std::thread([target, id, delay_ms] {
            ::Sleep(static_cast<DWORD>(delay_ms > 0 ? delay_ms : 0));
            ::PostMessageW(target, TIMER_DUE, static_cast<WPARAM>(id), 0);
        }).detach();
    } catch (const std::system_error& failure) {
        if (on_arm_failure) on_arm_failure(failure.what());
    }
}

void UiTimers::cancel_timer(TimerId id) {
    if (pending_.erase(id) > 0 && hwnd_) ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
}

void UiTimers::fire(TimerId id) {
    ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    // Gone before it runs: the callback may cancel or start timers, or run a modal loop in
    // which other timers fire.
    auto callback = std::move(found->second);
    pending_.erase(found);
    if (callback) callback();
}

}  // namespace kairon::ui
