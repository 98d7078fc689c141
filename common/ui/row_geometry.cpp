/*
 * Turns a row height, a margin, a view size and a first index into row positions, hit tests and
 * scroll targets. A RowGeometry is a snapshot that never changes: its scrolling methods return a
 * new first index, and the caller builds another from it. RowScrollBar is the lasting part, as it
 * remembers what it last set.
 */
#include "ui/row_geometry.h"

#include <algorithm>

#include "ui/dpi.h"

namespace kairon::ui {

void RowScrollBar::show(HWND window, std::size_t count, std::size_t whole_rows, std::size_t first) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // The range includes its end: 10 items with 4 whole rows give 0 to 9 and a page of 4, so the
    // bar stops at 6, as last_first_index does.
    info.nMax = count > 0 ? static_cast<int>(count) - 1 : 0;
    info.nPage = static_cast<UINT>(whole_rows);
    info.nPos = static_cast<int>(first);
    // A zero cbSize means that nothing was set yet, so the first call always sets the bar.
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

RowGeometry::RowGeometry(int row_height, const Insets& row_margin, Size view, std::size_t count, std::size_t first)
    : pitch_(row_height + row_margin.vertical()), margin_(row_margin), view_(view), count_(count), first_(first) {}

std::size_t RowGeometry::whole_rows_in_view() const {
    // A view of 100 with a pitch of 24 gives 4. Both minimums matter: one avoids dividing by zero,
    // the other keeps a row in a tiny view.
    return static_cast<std::size_t>(std::max(1, view_.height / std::max(1, pitch_)));
}

std::size_t RowGeometry::rows_in_view() const {
    const int pitch = std::max(1, pitch_);
    // Rounds up: 100 with a pitch of 24 gives 5, the last one cut off.
    return static_cast<std::size_t>((view_.height + pitch - 1) / pitch);
}

std::size_t RowGeometry::last_first_index() const {
    const std::size_t whole = whole_rows_in_view();
    // Compared before subtracting, as the unsigned difference would wrap for a short list.
    return count_ > whole ? count_ - whole : 0;
}

std::size_t RowGeometry::within_range(std::size_t first) const { return std::min(first, last_first_index()); }

int RowGeometry::row_top(std::size_t index) const {
    // Signed, so that rows above the first get negative tops: index 3 with first 5 and pitch 24
    // gives -48.
    return (static_cast<int>(index) - static_cast<int>(first_)) * pitch_;
}

Rect RowGeometry::row_bounds(std::size_t index) const {
    return {margin_.left, row_top(index) + margin_.top, std::max(0, view_.width - margin_.horizontal()),
            pitch_ - margin_.vertical()};
}

std::optional<std::size_t> RowGeometry::index_at(int y) const {
    // Division rounds towards zero, so a small negative height would otherwise hit the first row.
    if (y < 0) return std::nullopt;
    const std::size_t index = first_ + static_cast<std::size_t>(y / std::max(1, pitch_));
    if (index >= count_) return std::nullopt;
    return index;
}

std::size_t RowGeometry::first_showing(std::size_t index) const {
    const std::size_t whole = whole_rows_in_view();
    if (index < first_) return index;
    // Makes it the bottom whole row: index 9 with 4 whole rows gives 6.
    if (index >= first_ + whole) return index + 1 - whole;
    return first_;
}

// Stops at the top only; within_range limits the other end.
std::size_t RowGeometry::first_after_lines(int lines) const {
    const long long target = static_cast<long long>(first_) - lines;
    return static_cast<std::size_t>(std::max(0LL, target));
}

std::optional<std::size_t> RowGeometry::first_by_bar(HWND window, WPARAM wparam) const {
    return RowScrollBar::target(window, wparam, first_, count_);
}

void RowGeometry::show_scroll_bar(RowScrollBar& bar, HWND window) const {
    bar.show(window, count_, whole_rows_in_view(), first_);
}

}  // namespace kairon::ui
