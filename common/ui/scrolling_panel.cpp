#include "ui/scrolling_panel.h"

#include "ui/dpi.h"

namespace kairon::ui {

LRESULT ScrollingPanel::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            relayout();
            return 0;
        case WM_VSCROLL:
            scroll_by_bar(wparam);
            return 0;
        case WM_MOUSEWHEEL:
            if (const int lines = wheel_lines(wparam, wheel_remainder_); lines != 0) scroll_by_lines(lines);
            return 0;
        default:
            break;
    }
    LRESULT result = 0;
    if (route_message(message, wparam, lparam, result)) return result;
    return default_handling(message, wparam, lparam);
}

}  // namespace kairon::ui
