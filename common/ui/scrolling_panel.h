// The common ground of the kit's scrolling views: a control that holds controls and moves them
// vertically, by its scroll bar and by the mouse wheel, and lays them out again when resized.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

#include "ui/control.h"

namespace kairon::ui {

class ScrollingPanel : public Control, public Container {
public:
    HWND container_hwnd() const override { return hwnd(); }

protected:
    bool keeps_measure() const override { return false; }
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    // A request of the scroll bar (WM_VSCROLL's wparam), and the wheel turned by whole lines
    // (positive: towards the top). What a line is, the view says.
    virtual void scroll_by_bar(WPARAM wparam) = 0;
    virtual void scroll_by_lines(int lines) = 0;

private:
    int wheel_remainder_ = 0;
};

// The scroll bar of a view that scrolls by whole rows: its range is the items, its page the rows
// wholly in view and its position the first row shown. The bar stays in its place, disabled while
// every item is in view.
class RowScrollBar {
public:
    // Setting the bar costs a redraw of it; most changes leave it as it is, and then nothing is set.
    void show(HWND window, std::size_t count, std::size_t whole_rows, std::size_t first);
    // The first row that a request of the bar (WM_VSCROLL's wparam) asks for, or nothing.
    static std::optional<std::size_t> target(HWND window, WPARAM wparam, std::size_t first, std::size_t count);

private:
    SCROLLINFO shown_{};
};

}  // namespace kairon::ui
