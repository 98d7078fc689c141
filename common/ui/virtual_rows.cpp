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
    if (!ensure_rows(1)) return {system_metric(SM_CXVSCROLL, dpi), 0};
    const Size row = rows_.front()->measure(dpi);
    const Insets margin = scale(args_.row_margin, dpi);
    return {row.width + margin.horizontal() + system_metric(SM_CXVSCROLL, dpi), row_pitch(dpi)};
}

int VirtualRows::row_pitch(int dpi) {
    if (!ensure_rows(1)) return 0;
    return rows_.front()->measure(dpi).height + scale(args_.row_margin, dpi).vertical();
}

std::size_t VirtualRows::rows_in_view(int dpi) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const int pitch = std::max(1, row_pitch(dpi));
    return static_cast<std::size_t>((client.bottom + pitch - 1) / pitch);
}

std::size_t VirtualRows::whole_rows_in_view(int dpi) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    return static_cast<std::size_t>(std::max(1, static_cast<int>(client.bottom) / std::max(1, row_pitch(dpi))));
}

std::size_t VirtualRows::last_first_index(int dpi) {
    const std::size_t whole_rows = whole_rows_in_view(dpi);
    return count_ > whole_rows ? count_ - whole_rows : 0;
}

bool VirtualRows::ensure_rows(std::size_t wanted) {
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

void VirtualRows::scroll_to_end() { scroll_to(count_); }

void VirtualRows::bring_into_view(std::size_t index) {
    const std::size_t whole_rows = whole_rows_in_view(dpi());
    if (index < first_) {
        scroll_to(index);
    } else if (index >= first_ + whole_rows) {
        scroll_to(index + 1 - whole_rows);
    }
}

void VirtualRows::place(const Rect& bounds, int dpi) {
    Control::place(bounds, dpi);
    relayout();
}

void VirtualRows::relayout() {
    if (!hwnd()) return;
    const int dpi = this->dpi();
    first_ = std::min(first_, last_first_index(dpi));
    ensure_rows(std::min(rows_in_view(dpi), std::max<std::size_t>(count_, 1)));
    show_rows();
    update_scroll_bar();
}

void VirtualRows::show_rows() {
    const int dpi = this->dpi();
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const Insets margin = scale(args_.row_margin, dpi);
    const int pitch = row_pitch(dpi);
    // The rows are changed unseen and drawn once afterwards: a check box or an edit would
    // otherwise draw itself at every change.
    const bool drawing = is_visible();
    if (drawing) ::SendMessageW(hwnd(), WM_SETREDRAW, FALSE, 0);
    for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
        Frame& row = *rows_[slot];
        const bool shows = first_ + slot < count_ && static_cast<int>(slot) * pitch < client.bottom;
        if (shows) {
            if (args_.show_item) args_.show_item(row, slot, first_ + slot);
            row.place({margin.left, static_cast<int>(slot) * pitch + margin.top,
                       std::max(0, static_cast<int>(client.right) - margin.horizontal()), pitch - margin.vertical()},
                      dpi);
        } else if (args_.hide_item) {
            args_.hide_item(row, slot);
        }
        if (row.is_visible() != shows) ::ShowWindow(row.hwnd(), shows ? SW_SHOWNA : SW_HIDE);
    }
    if (drawing) {
        ::SendMessageW(hwnd(), WM_SETREDRAW, TRUE, 0);
        ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void VirtualRows::update_scroll_bar() { scroll_bar_.show(hwnd(), count_, whole_rows_in_view(dpi()), first_); }

void VirtualRows::scroll_by_bar(WPARAM wparam) {
    if (const auto target = RowScrollBar::target(hwnd(), wparam, first_, count_)) scroll_to(*target);
}

void VirtualRows::scroll_by_lines(int lines) {
    const long long target = static_cast<long long>(first_) - lines;
    scroll_to(static_cast<std::size_t>(std::max(0LL, target)));
}

}  // namespace kairon::ui
