#include "ui/row_toggle.h"

#include <algorithm>

#include "ui/check_box.h"
#include "ui/dpi.h"
#include "ui/theme.h"

namespace kairon::ui {
namespace {

// The room between a mark and its caption, at 96 DPI.
constexpr int CAPTION_GAP = 4;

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
    const auto own = [&] {
        LRESULT result = default_handling(message, wparam, lparam);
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

}  // namespace kairon::ui
