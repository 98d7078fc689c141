/*
 * Handles resizing, the scroll bar and the wheel for derived views, and routes other messages to
 * the child controls first. Wheel turns short of a line stay in wheel_remainder_ for the next
 * message.
 */
#include "ui/scrolling_panel.h"

#include "ui/dpi.h"

namespace kairon::ui {

LRESULT ScrollingPanel::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SIZE) {
        relayout();
    } else if (message == WM_VSCROLL) {
        scroll_by_bar(wparam);
    } else if (message == WM_MOUSEWHEEL) {
        if (const int lines = wheel_lines(wparam, wheel_remainder_); lines != 0) scroll_by_lines(lines);
    } else {
        LRESULT result = 0;
        return route_message(message, wparam, lparam, result) ? result : default_handling(message, wparam, lparam);
    }
    return 0;
}

}  // namespace kairon::ui
