#include "ui/ui_timers.h"

#include <utility>

#include "ui/control.h"

namespace kairon::ui {
namespace {
constexpr wchar_t TIMERS_CLASS[] = L"KaironUiTimers";
}  // namespace

UiTimers::UiTimers() {
    register_window_class(TIMERS_CLASS, &UiTimers::window_procedure, 0);
    hwnd_ = ::CreateWindowExW(0, TIMERS_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module_instance(),
                              static_cast<WindowObject*>(this));
}

UiTimers::~UiTimers() {
    if (hwnd_) {
        detach_object(hwnd_);
        ::DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK UiTimers::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* timers = dynamic_cast<UiTimers*>(object_at(hwnd, message, lparam));
    if (timers && message == WM_TIMER) {
        timers->fire(static_cast<TimerId>(wparam));
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

TimerId UiTimers::start_timer(int delay_ms, std::function<void()> callback) {
    TimerId id = next_id_++;
    if (!hwnd_ || !::SetTimer(hwnd_, static_cast<UINT_PTR>(id), static_cast<UINT>(delay_ms > 0 ? delay_ms : 0), nullptr)) {
        return id;  // never fires; cancelling it is harmless
    }
    pending_.emplace(id, std::move(callback));
    return id;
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
