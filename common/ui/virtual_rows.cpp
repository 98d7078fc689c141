/*
 * Shows count_ items through a small set of reused Frame rows, where slot s stands for item first_
 * + s. Changes of count, position or size end in relayout(), which brings first_ into range, makes
 * the rows still lacking, fills and places them and then sets the scroll bar. Row height comes
 * from measuring the first row, so even an empty list tries to make one.
 */
#include "ui/virtual_rows.h"

#include <algorithm>

#include "ui/dpi.h"

namespace kairon::ui {
namespace {
constexpr wchar_t VIRTUAL_ROWS_CLASS[] = L"KaironUiVirtualRows";
}  // namespace

bool VirtualRows::create(Container& parent, const VirtualRowsArgs& args) {
    args_ = args;
    set_parent_container(&parent);
    return create_own_control(parent, VIRTUAL_ROWS_CLASS, WS_VSCROLL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, font());
}

Size VirtualRows::natural_size(int dpi) {
    // Without a single row there is only the scroll bar's width to report.
    if (!ensure_rows(1)) return {system_metric(SM_CXVSCROLL, dpi), 0};
    const Size row = rows_.front()->measure(dpi);
    const Insets margin = scale(args_.row_margin, dpi);
    return {row.width + margin.horizontal() + system_metric(SM_CXVSCROLL, dpi), geometry(dpi).pitch()};
}

// Not a plain query: it may make the first row, and so call make_row.
RowGeometry VirtualRows::geometry(int dpi) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const Size view{client.right, client.bottom};
    // Without a row there is nothing to measure: rows of no height.
    if (!ensure_rows(1)) return RowGeometry(0, {}, view, count_, first_);
    return RowGeometry(rows_.front()->measure(dpi).height, scale(args_.row_margin, dpi), view, count_, first_);
}

bool VirtualRows::ensure_rows(std::size_t wanted) {
    // Rows are only added here; surplus ones stay and are hidden by show_rows().
    while (rows_.size() < wanted) {
        if (!add_row()) return false;
    }
    return true;
}

// A row whose controls cannot all be made is taken out again: the list makes do with fewer rows.
bool VirtualRows::add_row() {
    Frame* row = nullptr;
    try {
        row = &add<Frame>(FrameArgs{.inner_margin = args_.row_padding});
        rows_.push_back(row);
        if (args_.make_row) args_.make_row(*row, rows_.size() - 1);
        return true;
    } catch (const ControlNotCreated&) {
        // Null when the frame itself could not be made. Otherwise the pointer leaves rows_ before
        // the frame is removed, so that rows_ never keeps a row that is gone.
        if (row) {
            rows_.pop_back();
            remove(*row);
        }
        return false;
    }
}

std::size_t VirtualRows::shown_rows() const {
    std::size_t shown = 0;
    for (const Frame* row : rows_) shown += row->is_visible() ? 1 : 0;
    return shown;
}

void VirtualRows::set_count(std::size_t count) {
    count_ = count;
    relayout();
}

void VirtualRows::refresh() { relayout(); }

void VirtualRows::scroll_to(std::size_t first_index) {
    first_ = first_index;
    relayout();
}

// One past the last item on purpose: relayout() brings it back into range.
void VirtualRows::scroll_to_end() { scroll_to(count_); }

void VirtualRows::bring_into_view(std::size_t index) {
    // Nothing is refilled when the item is in view already.
    if (const std::size_t first = geometry(dpi()).first_showing(index); first != first_) scroll_to(first);
}

void VirtualRows::place(const Rect& bounds, int dpi) {
    Control::place(bounds, dpi);
    relayout();
}

void VirtualRows::relayout() {
    if (!hwnd()) return;
    const int dpi = this->dpi();
    const RowGeometry rows = geometry(dpi);
    first_ = rows.within_range(first_);
    // With room for 12 rows, 100 items need 12 rows, 3 items need 3 and none still needs 1, the
    // one that is measured. A failure is ignored: the rows that exist are used.
    ensure_rows(std::min(rows.rows_in_view(), std::max<std::size_t>(count_, 1)));
    show_rows();
    update_scroll_bar();
}

void VirtualRows::show_rows() {
    const int dpi = this->dpi();
    // Taken anew, as relayout() may have changed first_ since its own copy.
    const RowGeometry rows = geometry(dpi);
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    // The rows are changed unseen and drawn once afterwards: a check box or an edit would
    // otherwise draw itself at every change.
    const bool drawing = is_visible();
    if (drawing) ::SendMessageW(hwnd(), WM_SETREDRAW, FALSE, 0);
    for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
        Frame& row = *rows_[slot];
        const std::size_t index = first_ + slot;
        // With first_ 20, slot 3 stands for item 23; it is hidden if there are only 23 items or if
        // its top lies at or below the view's lower edge.
        const bool shows = index < count_ && rows.row_top(index) < client.bottom;
        if (shows) {
            // Runs at every relayout, also for a row that already shows this item, so it should be
            // cheap and repeatable.
            if (args_.show_item) args_.show_item(row, slot, index);
            row.place(rows.row_bounds(index), dpi);
        } else if (args_.hide_item) {
            // Also called again for rows that were hidden before, so it must bear repetition.
            args_.hide_item(row, slot);
        }
        if (row.is_visible() != shows) ::ShowWindow(row.hwnd(), shows ? SW_SHOWNA : SW_HIDE);
    }
    if (drawing) {
        ::SendMessageW(hwnd(), WM_SETREDRAW, TRUE, 0);
        ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void VirtualRows::update_scroll_bar() { geometry(dpi()).show_scroll_bar(scroll_bar_, hwnd()); }

void VirtualRows::scroll_by_bar(WPARAM wparam) {
    // No target means that the bar's message moves nothing.
    if (const auto target = geometry(dpi()).first_by_bar(hwnd(), wparam)) scroll_to(*target);
}

void VirtualRows::scroll_by_lines(int lines) { scroll_to(geometry(dpi()).first_after_lines(lines)); }

}  // namespace kairon::ui
