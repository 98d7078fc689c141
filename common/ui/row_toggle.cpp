#include "ui/row_toggle.h"

#include <algorithm>

#include "ui/check_box.h"
#include "ui/dpi.h"
#include "ui/drawn_controls.h"
#include "ui/gdi_handles.h"
#include "ui/theme.h"

namespace kairon::ui {
namespace {

// The room between a mark and its caption, at 96 DPI.
constexpr int CAPTION_GAP = 4;

// The messages on which the BUTTON class draws the button at once, outside WM_PAINT. A click or a
// key reaches the drawing through them (the button sends itself BM_SETSTATE, and takes the focus).
bool toggle_draws_at_once(UINT message) {
    switch (message) {
        case BM_SETCHECK:
        case BM_SETSTATE:
        case BM_SETSTYLE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case WM_SETTEXT:
        case WM_UPDATEUISTATE:
            return true;
        default:
            return false;
    }
}

MarkLook look_of_state(LRESULT state) {
    if (state & BST_PUSHED) return MarkLook::Pressed;
    if (state & BST_HOT) return MarkLook::Hot;
    return MarkLook::Normal;
}

}  // namespace

bool RowToggle::create(Container& parent, TabEdgeOwner& list, bool radio, std::wstring caption, int tab_edge) {
    radio_ = radio;
    caption_ = std::move(caption);
    if (tab_edge != 0) edge_.emplace(list, tab_edge);
    if (!create_system_control(parent, L"BUTTON", L"", (radio ? BS_RADIOBUTTON : BS_CHECKBOX) | WS_TABSTOP, 0,
                               theme().check_box.font)) {
        return false;
    }
    // Tab passes each row's radio button: passing must not choose the row.
    if (radio) DeliberatePress::stop_clicks_on_focus(hwnd());
    return true;
}

void RowToggle::bind(Binding<bool> value) {
    watch_.reset();
    value_ = std::move(value);
    if (value_.watch) watch_ = value_.watch([this] { show_value(); });
    show_value();
}

void RowToggle::set_checked(bool on) {
    if (hwnd() && checked() != on) ::SendMessageW(hwnd(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    // A radio button gives up its tab stop when unchecked, as in a group of them only the chosen
    // one is a stop; here each row's radio button is one.
    if (hwnd() && radio_) {
        const LONG_PTR style = ::GetWindowLongPtrW(hwnd(), GWL_STYLE);
        if (!(style & WS_TABSTOP)) ::SetWindowLongPtrW(hwnd(), GWL_STYLE, style | WS_TABSTOP);
    }
}

bool RowToggle::checked() const { return hwnd() && ::SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void RowToggle::press() {
    if (value_ && value_.set) value_.set(!value_.get());
    if (on_press) on_press();
}

Rect RowToggle::caption_rect(int dpi) const {
    const int offset = system_metric(SM_CXMENUCHECK, dpi) + scale(CAPTION_GAP, dpi);
    return {slot_.x + offset, slot_.y, std::max(0, slot_.width - offset), slot_.height};
}

void RowToggle::place(const Rect& bounds, int dpi) {
    slot_ = bounds;
    // Only the mark: the window text, which names the control, is never shown.
    Control::place({bounds.x, bounds.y, std::min(bounds.width, system_metric(SM_CXMENUCHECK, dpi)), bounds.height}, dpi);
}

Size RowToggle::natural_size(int dpi) { return toggle_size(text_extent(caption_, dpi), theme().check_box.padding, dpi); }

void RowToggle::on_command(WORD code) {
    if (code == BN_CLICKED && (!radio_ || pressed_.pressing())) press();
}

HBRUSH RowToggle::on_color(HDC dc, Color parent_background) { return toggle_color(dc, theme().check_box, parent_background); }

LRESULT RowToggle::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (paint_message(hwnd(), message, wparam, [this](HDC dc) { paint(dc); })) return 0;
    if (message == WM_ERASEBKGND) return 1;  // the painting covers everything
    const auto own = [&] {
        LRESULT result = system_handling(message, wparam, lparam);
        // Not a radio button to the dialog manager, whose arrow keys would choose it on the way past.
        if (message == WM_GETDLGCODE) result &= ~static_cast<LRESULT>(DLGC_RADIOBUTTON);
        return result;
    };
    std::optional<LRESULT> result;
    if (edge_) result = edge_->handle(hwnd(), message, wparam, lparam, own);
    if (!result) result = pressed_.handle(message, wparam, own);
    if (message == WM_SETFOCUS || message == WM_KILLFOCUS) {
        // The row draws the focus around the mark and its caption, a pixel outside the room.
        const RECT room{slot_.x - 2, slot_.y - 2, slot_.right() + 2, slot_.bottom() + 2};
        ::InvalidateRect(::GetParent(hwnd()), &room, TRUE);
    }
    return *result;
}

void RowToggle::show_value() {
    if (value_) set_checked(value_.get());
}

// The background as the answer to WM_CTLCOLORSTATIC gives it, and the mark in the button's state.
void RowToggle::paint(HDC dc) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    ::FillRect(dc, &client, on_color(dc, parent()->background()));
    const ControlPainter painter(hwnd());
    const Rect bounds{0, 0, client.right, client.bottom};
    const MarkLook look = look_of_state(::SendMessageW(hwnd(), BM_GETSTATE, 0, 0));
    if (radio_) {
        painter.radio_mark(dc, bounds, checked(), look);
    } else {
        painter.check_mark(dc, bounds, checked(), look);
    }
}

// The system's handling of a message; where it would draw the button at once, it does so unseen
// (with the window's drawing off), and the button is painted afresh afterwards. Nested messages
// find the drawing off already and leave it to the outermost.
LRESULT RowToggle::system_handling(UINT message, WPARAM wparam, LPARAM lparam) {
    const bool drawn = (::GetWindowLongPtrW(hwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
    if (!toggle_draws_at_once(message) || !drawn) return default_handling(message, wparam, lparam);
    default_handling(WM_SETREDRAW, FALSE, 0);
    const LRESULT result = default_handling(message, wparam, lparam);
    if (hwnd()) {
        default_handling(WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(hwnd(), nullptr, FALSE);
    }
    return result;
}

}  // namespace kairon::ui
