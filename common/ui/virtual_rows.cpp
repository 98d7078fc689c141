#include "ui/virtual_rows.h"

#include <algorithm>
#include <cstdint>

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

std::size_t VirtualRows::last_first_index(int dpi) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const auto whole_rows = static_cast<std::size_t>(std::max(1, static_cast<int>(client.bottom) / std::max(1, row_pitch(dpi))));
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
        row_keys_.push_back(nullptr);
        order_.push_back(rows_.size() - 1);
        if (args_.make_row) args_.make_row(*row, rows_.size() - 1);
        return true;
    } catch (const ControlNotCreated&) {
        if (row) {
            rows_.pop_back();
            row_keys_.pop_back();
            order_.pop_back();
            remove(*row);
        }
        return false;
    }
}

std::vector<std::size_t> VirtualRows::assign_rows(const std::vector<std::size_t>& items) {
    std::vector<std::size_t> order(rows_.size(), SIZE_MAX);
    std::vector<bool> taken(rows_.size(), false);
    if (args_.item_key) {
        for (std::size_t place = 0; place < items.size(); ++place) {
            const void* key = args_.item_key(items[place]);
            for (std::size_t slot = 0; slot < rows_.size() && key; ++slot) {
                if (!taken[slot] && row_keys_[slot] == key) {
                    order[place] = slot;
                    taken[slot] = true;
                    break;
                }
            }
        }
    }
    // The other places take the free rows, in the order in which they stood.
    std::size_t next = 0;
    for (std::size_t place = 0; place < order.size(); ++place) {
        if (order[place] != SIZE_MAX) continue;
        while (taken[order_[next]]) ++next;
        order[place] = order_[next];
        taken[order_[next]] = true;
    }
    return order;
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
    const int dpi = this->dpi();
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const auto whole_rows = static_cast<std::size_t>(std::max(1, static_cast<int>(client.bottom) / std::max(1, row_pitch(dpi))));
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
    const std::size_t in_view = std::min(rows_in_view(dpi), std::max<std::size_t>(count_, 1));
    ensure_rows(args_.keep_end_ready && count_ > in_view ? 2 * in_view : in_view);
    show_rows();
    update_scroll_bar();
}

void VirtualRows::show_rows() {
    const int dpi = this->dpi();
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const Insets margin = scale(args_.row_margin, dpi);
    const int pitch = row_pitch(dpi);
    std::size_t places = 0;
    while (places < rows_.size() && first_ + places < count_ && static_cast<int>(places) * pitch < client.bottom) ++places;
    // The items the rows hold: those in view, from the first, then, hidden in the spare rows,
    // the last ones that are not in view.
    std::vector<std::size_t> items;
    for (std::size_t place = 0; place < places; ++place) items.push_back(first_ + place);
    if (args_.keep_end_ready) {
        const std::size_t in_view = rows_in_view(dpi);
        for (std::size_t index = count_ > in_view ? count_ - in_view : 0; index < count_ && items.size() < rows_.size(); ++index) {
            if (index < first_ || index >= first_ + places) items.push_back(index);
        }
    }
    const std::vector<std::size_t> order = assign_rows(items);
    // Rows that are filled anew or moved are changed unseen and drawn once afterwards: a check
    // box or an edit would otherwise draw itself at every change.
    const bool moved = !std::equal(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(places), order_.begin());
    bool changes = moved || !args_.item_key;
    for (std::size_t place = 0; place < places && !changes; ++place) {
        changes = row_keys_[order[place]] != args_.item_key(items[place]);
    }
    const bool drawing = changes && is_visible();
    if (drawing) ::SendMessageW(hwnd(), WM_SETREDRAW, FALSE, 0);
    for (std::size_t place = 0; place < order.size(); ++place) {
        const std::size_t slot = order[place];
        Frame& row = *rows_[slot];
        const bool shows = place < places;
        if (place < items.size()) {
            if (args_.show_item) args_.show_item(row, slot, items[place]);
            row_keys_[slot] = args_.item_key ? args_.item_key(items[place]) : nullptr;
            // A spare row is laid out below the view, so that coming into view only moves it.
            const int top = shows ? static_cast<int>(place) * pitch : static_cast<int>(client.bottom);
            row.place({margin.left, top + margin.top, std::max(0, static_cast<int>(client.right) - margin.horizontal()),
                       pitch - margin.vertical()},
                      dpi);
        } else {
            if (args_.hide_item) args_.hide_item(row, slot);
            row_keys_[slot] = nullptr;
        }
        if (row.is_visible() != shows) ::ShowWindow(row.hwnd(), shows ? SW_SHOWNA : SW_HIDE);
    }
    order_ = order;
    // Tab goes from row to row down the list.
    if (moved) order_tab_stops();
    if (drawing) {
        ::SendMessageW(hwnd(), WM_SETREDRAW, TRUE, 0);
        ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void VirtualRows::update_scroll_bar() {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const auto whole_rows = static_cast<std::size_t>(std::max(1, static_cast<int>(client.bottom) / std::max(1, row_pitch(dpi()))));
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    // The bar stays in its place, disabled while every item is in view.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = count_ > 0 ? static_cast<int>(count_) - 1 : 0;
    info.nPage = static_cast<UINT>(whole_rows);
    info.nPos = static_cast<int>(first_);
    // Setting the bar costs a redraw of it; most changes leave it as it is.
    if (info.nMax == shown_scroll_.nMax && info.nPage == shown_scroll_.nPage && info.nPos == shown_scroll_.nPos &&
        shown_scroll_.cbSize != 0) {
        return;
    }
    shown_scroll_ = info;
    ::SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
}

LRESULT VirtualRows::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            relayout();
            return 0;
        case WM_VSCROLL:
            on_scroll_bar(wparam);
            return 0;
        case WM_MOUSEWHEEL:
            on_wheel(wparam);
            return 0;
        default:
            break;
    }
    LRESULT result = 0;
    if (route_message(message, wparam, lparam, result)) return result;
    return default_handling(message, wparam, lparam);
}

void VirtualRows::on_scroll_bar(WPARAM wparam) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_PAGE;
    ::GetScrollInfo(hwnd(), SB_VERT, &info);
    const long long page = std::max<UINT>(1, info.nPage);
    if (const auto target =
            scroll_bar_target(hwnd(), wparam, static_cast<long long>(first_), 1, page, static_cast<long long>(count_))) {
        scroll_to(static_cast<std::size_t>(*target));
    }
}

void VirtualRows::on_wheel(WPARAM wparam) {
    const int lines = wheel_lines(wparam, wheel_remainder_);
    const long long target = static_cast<long long>(first_) - lines;
    if (lines != 0) scroll_to(static_cast<std::size_t>(std::max(0LL, target)));
}

}  // namespace kairon::ui
