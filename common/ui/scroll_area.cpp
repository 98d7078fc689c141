/*
 * Shows a tall content frame through a smaller window by placing the frame at a negative top.
 * offset_ is the one scroll state: scroll_to stores it, and relayout limits it, moves the frame
 * and updates the bar. Resizing, placing and scrolling all end in relayout, so the three stay in
 * step.
 */
#include "ui/scroll_area.h"

#include <algorithm>

#include "ui/dpi.h"

namespace kairon::ui {
namespace {
constexpr wchar_t SCROLL_AREA_CLASS[] = L"KaironUiScrollArea";
// In pixels at 96 DPI, scaled where it is used.
constexpr int LINE_STEP = 20;
}  // namespace

bool ScrollArea::create(Container& parent, const ScrollAreaArgs& args) {
    set_parent_container(&parent);
    set_background(args.background);
    if (!create_own_control(parent, SCROLL_AREA_CLASS, WS_VSCROLL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, font())) {
        return false;
    }
    // Until this succeeds content_ is null, which the layout methods allow for but content() does
    // not.
    content_ = &add<Frame>(FrameArgs{.inner_margin = args.inner_margin});
    return true;
}

Size ScrollArea::natural_size(int dpi) {
    Size inside = content_ ? content_->measure(dpi) : Size{};
    // The bar's width is added even when everything fits, since the bar is never hidden.
    return {inside.width + system_metric(SM_CXVSCROLL, dpi), inside.height};
}

int ScrollArea::view_height() const {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    return client.bottom - client.top;
}

int ScrollArea::content_height() const { return content_ ? content_->measure(dpi()) .height : 0; }

void ScrollArea::place(const Rect& bounds, int dpi) {
    Control::place(bounds, dpi);
    // Called directly, because a window that keeps its size gets no WM_SIZE.
    relayout();
}

void ScrollArea::relayout() {
    if (!hwnd() || !content_) return;
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    // The frame fills the view at least: content of 300 in a view of 500 is placed 500 tall, which
    // leaves nothing to scroll.
    int height = std::max(content_height(), static_cast<int>(client.bottom));
    // Content of 900 in a view of 500 allows offsets from 0 to 400. This also pulls the offset
    // back when the content shrinks or the view grows.
    offset_ = std::clamp(offset_, 0, std::max(0, height - static_cast<int>(client.bottom)));
    content_->place({0, -offset_, client.right, height}, dpi());
    update_scroll_bar();
}

void ScrollArea::update_scroll_bar() {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    // The bar stays in its place, disabled while everything is in view.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = std::max(0, content_height() - 1);
    info.nPage = static_cast<UINT>(view_height());
    info.nPos = offset_;
    ::SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
}

void ScrollArea::scroll_to(int offset) {
    // May be out of range here; relayout corrects it.
    offset_ = offset;
    relayout();
}

// The full height lies past the last offset, and the limit in relayout turns it into the end.
void ScrollArea::scroll_to_end() { scroll_to(content_height()); }

void ScrollArea::bring_into_view(const Control& control) {
    if (!hwnd() || !control.hwnd() || !content_ || !content_->hwnd()) return;
    // Mapped to the content frame, whose origin moves with scrolling, so the edges compare
    // directly with offset_.
    RECT rect{};
    ::GetWindowRect(control.hwnd(), &rect);
    ::MapWindowPoints(nullptr, content_->hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    const int view = view_height();
    if (rect.top < offset_) {
        scroll_to(rect.top);
    } else if (rect.bottom > offset_ + view) {
        // With a view of 200, a control from 450 to 480 scrolls to 280, its bottom at the view's
        // bottom. One from 300 to 600 does not fit, so the smaller value, 300, shows its top.
        scroll_to(std::min<int>(rect.top, rect.bottom - view));
    }
}

void ScrollArea::on_descendant_focused(Control& control) {
    // Moving the focus to a control out of view scrolls it in before the base class is told.
    bring_into_view(control);
    Container::on_descendant_focused(control);
}

LRESULT ScrollArea::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            relayout();
            return 0;
        case WM_VSCROLL:
            if (const auto target = scroll_bar_target(hwnd(), wparam, offset_, scale(LINE_STEP, dpi()), view_height(),
                                                      content_height())) {
                scroll_to(static_cast<int>(*target));
            }
            return 0;
        case WM_MOUSEWHEEL: {
            const int lines = wheel_lines(wparam, wheel_remainder_);
            if (lines != 0) scroll_to(offset_ - lines * scale(LINE_STEP, dpi()));
            return 0;
        }
        default:
            break;
    }
    LRESULT result = 0;
    if (route_message(message, wparam, lparam, result)) return result;
    return default_handling(message, wparam, lparam);
}

}  // namespace kairon::ui
