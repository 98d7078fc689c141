#pragma once

#include <windows.h>

#include <functional>
#include <map>

#include "core/ports.h"
#include "ui/hwnd_object.h"

namespace kairon::ui {

// One-shot timers on the thread's message loop, kept on a hidden message-only window. They fire
// in every loop of the thread, also in modal loops and message boxes.
class UiTimers final : public kairon::Timers, public WindowObject {
public:
    UiTimers();
    ~UiTimers() override;
    UiTimers(const UiTimers&) = delete;
    UiTimers& operator=(const UiTimers&) = delete;

    TimerId start_timer(int delay_ms, std::function<void()> callback) override;
    void cancel_timer(TimerId id) override;
    std::size_t pending_count() const { return pending_.size(); }

private:
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void fire(TimerId id);

    HWND hwnd_ = nullptr;
    TimerId next_id_ = 1;
    std::map<TimerId, std::function<void()>> pending_;
};

}  // namespace kairon::ui
