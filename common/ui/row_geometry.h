// The arithmetic of a view that shows items in rows of one height, from a first item on, and
// scrolls by whole rows: where each row lies, how many rows the view holds, how far it scrolls,
// and what its scroll bar shows. The kit's lists all take it from here, so that they scroll alike.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>

#include "ui/geometry.h"

namespace kairon::ui {

// The scroll bar of such a view: its range is the items, its page the rows wholly in view and its
// position the first row shown. The bar stays in its place, disabled while every item is in view.
class RowScrollBar {
public:
    // Setting the bar costs a redraw of it; most changes leave it as it is, and then nothing is set.
    void show(HWND window, std::size_t count, std::size_t whole_rows, std::size_t first);
    // The first row that a request of the bar (WM_VSCROLL's wparam) asks for, or nothing.
    static std::optional<std::size_t> target(HWND window, WPARAM wparam, std::size_t first, std::size_t count);

private:
    SCROLLINFO shown_{};
};

class RowGeometry {
public:
    // `row_height` and `row_margin` (around each row) in device pixels; `view` the size of the
    // view's client area; `count` items, the one at `first` in the top row.
    RowGeometry(int row_height, const Insets& row_margin, Size view, std::size_t count, std::size_t first);

    // From the top of one row to the top of the next.
    int pitch() const { return pitch_; }
    // The rows wholly in view (one at least), and the rows at least partly in view.
    std::size_t whole_rows_in_view() const;
    std::size_t rows_in_view() const;
    // The greatest first index: the last item in the bottom row.
    std::size_t last_first_index() const;
    // `first` where the view can take it.
    std::size_t within_range(std::size_t first) const;
    // The top of the room of item `index` (its margin included), and the row itself in it.
    int row_top(std::size_t index) const;
    Rect row_bounds(std::size_t index) const;
    // The item whose room holds the height `y`, if any.
    std::optional<std::size_t> index_at(int y) const;
    // The first index that shows item `index` in a whole row, scrolled as little as it takes.
    std::size_t first_showing(std::size_t index) const;
    // The first index after the wheel turned by `lines` (positive: towards the top).
    std::size_t first_after_lines(int lines) const;
    // The first index that a request of the scroll bar (WM_VSCROLL's wparam) asks for, or nothing.
    std::optional<std::size_t> first_by_bar(HWND window, WPARAM wparam) const;
    void show_scroll_bar(RowScrollBar& bar, HWND window) const;

private:
    int pitch_;
    Insets margin_;
    Size view_;
    std::size_t count_;
    std::size_t first_;
};

}  // namespace kairon::ui
