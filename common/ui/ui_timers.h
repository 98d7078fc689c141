#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "core/ports.h"
#include "ui/hwnd_object.h"

namespace kairon::ui {

// One-shot timers on the thread's message loop, kept on a hidden message-only window. They fire
// in every loop of the thread, also in modal loops and message boxes. A timer that the system
// refuses to arm is waited for on a thread of its own, which posts it back to the loop when it is
// due: a timer never silently fails to fire.
class UiTimers : public kairon::Timers, public WindowObject {
public:
    UiTimers();
    ~UiTimers() override;
    UiTimers(const UiTimers&) = delete;
    UiTimers& operator=(const UiTimers&) = delete;

    TimerId start_timer(int delay_ms, std::function<void()> callback) override;
    void cancel_timer(TimerId id) override;
    std::size_t pending_count() const { return pending_.size(); }

    // Told the system's reason whenever it refused a timer.
    std::function<void(const std::string& error)> on_arm_failure;

protected:
    // Asks the system for the timer; the system's error code when it refuses, else 0.
    virtual DWORD arm_system_timer(TimerId id, int delay_ms);

private:
    void wait_on_thread(TimerId id, int delay_ms);
    LRESULT receive_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
    void window_detached(HWND) override { hwnd_ = nullptr; }
    void fire(TimerId id);

    static constexpr wchar_t CLASS_NAME[] = L"KaironUiTimers";
    // A timer that a waiting thread hands back; its id comes as the message's parameter.
    static constexpr UINT TIMER_DUE = WM_APP + 0x54;

    HWND hwnd_ = nullptr;
    TimerId next_id_ = 1;
    std::map<TimerId, std::function<void()>> pending_;
};

}  // namespace kairon::ui
