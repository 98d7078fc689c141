/*
 * Runs a callback when the Windows session really ends, by subclassing a window. The constructor
 * installs the subclass with the object's own address as its data, and the static procedure finds
 * the object again through it. The subclass comes off at the window's WM_NCDESTROY or in the
 * destructor, whichever is first, and subclassed_ tells the destructor whether it is still on.
 */
#include "session_end_watch.h"

#include <utility>

#include "ui/common_controls.h"

namespace kairon {
namespace {
constexpr UINT_PTR SESSION_END_SUBCLASS_ID = 0x5E55;
}  // namespace

SessionEndWatch::SessionEndWatch(HWND window, std::function<void()> on_end) : window_(window), on_end_(std::move(on_end)) {
    const ui::CommonControls& controls = ui::common_controls();
    if (window_ && controls.set_window_subclass) {
        subclassed_ = controls.set_window_subclass(window_, &SessionEndWatch::procedure, SESSION_END_SUBCLASS_ID,
                                                   reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    }
}

SessionEndWatch::~SessionEndWatch() {
    const ui::CommonControls& controls = ui::common_controls();
    if (subclassed_ && controls.remove_window_subclass && ::IsWindow(window_)) {
        controls.remove_window_subclass(window_, &SessionEndWatch::procedure, SESSION_END_SUBCLASS_ID);
    }
}

LRESULT CALLBACK SessionEndWatch::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR data) {
    auto* watch = reinterpret_cast<SessionEndWatch*>(data);
    // A zero wparam means that the ending was called off, so nothing runs then.
    if (message == WM_ENDSESSION && wparam && watch->on_end_) watch->on_end_();
    if (message == WM_NCDESTROY) {
        ui::common_controls().remove_window_subclass(window, &SessionEndWatch::procedure, SESSION_END_SUBCLASS_ID);
        // Keeps the destructor from removing the subclass a second time.
        watch->subclassed_ = false;
    }
    return ui::common_controls().def_subclass_proc(window, message, wparam, lparam);
}

}  // namespace kairon
