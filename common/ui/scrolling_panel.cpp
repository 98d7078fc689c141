#include "ui/scrolling_panel.h"

#include <algorithm>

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

void RowScrollBar::show(HWND window, std::size_t count, std::size_t whole_rows, std::size_t first) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = count > 0 ? static_cast<int>(count) - 1 : 0;
    info.nPage = static_cast<UINT>(whole_rows);
    info.nPos = static_cast<int>(first);
    if (shown_.cbSize != 0 && info.nMax == shown_.nMax && info.nPage == shown_.nPage && info.nPos == shown_.nPos) return;
    shown_ = info;
    ::SetScrollInfo(window, SB_VERT, &info, TRUE);
}

std::optional<std::size_t> RowScrollBar::target(HWND window, WPARAM wparam, std::size_t first, std::size_t count) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_PAGE;
    ::GetScrollInfo(window, SB_VERT, &info);
    const long long page = std::max<UINT>(1, info.nPage);
    const auto target =
        scroll_bar_target(window, wparam, static_cast<long long>(first), 1, page, static_cast<long long>(count));
    if (!target) return std::nullopt;
    return static_cast<std::size_t>(*target);
}

}  // namespace kairon::ui
