/*
 * Puts a check box on the system's BUTTON class and keeps it in step with an optional bound value.
 * A click arrives in on_command, which flips the mark, writes the binding and then calls
 * on_change. A change of the value comes back through the watch to show_bound_value, which touches
 * the window alone.
 */
#include "ui/check_box.h"

#include <algorithm>

#include "ui/dpi.h"

namespace kairon::ui {

Size toggle_size(Size text, const Insets& padding, int dpi) {
    Insets scaled = scale(padding, dpi);
    int mark = system_metric(SM_CXMENUCHECK, dpi);
    // A box without text gets no gap. With a mark of 13, a text of 50 by 15 and no padding at 96
    // DPI, the size is 13 + 4 + 50 = 67 by 15.
    int gap = text.width > 0 ? scale(4, dpi) : 0;
    return {mark + gap + text.width + scaled.horizontal(), std::max(mark, text.height) + scaled.vertical()};
}

HBRUSH toggle_color(HDC dc, const ToggleStyle& style, Color parent_background) {
    Color back = style.background.value_or(parent_background);
    ::SetTextColor(dc, style.foreground ? style.foreground->colorref() : ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, back.colorref());
    return brush_for(back);
}

bool CheckBox::create(Container& parent, const CheckBoxArgs& args) {
    style_ = args.style;
    value_ = args.value;
    on_change = args.on_change;
    // BS_CHECKBOX does not flip its own mark on a click, so on_command has to do it.
    if (!create_system_control(parent, L"BUTTON", args.text, BS_CHECKBOX | WS_TABSTOP, 0, args.style.font)) {
        return false;
    }
    if (value_) {
        show_bound_value();
        if (value_.watch) watch_ = value_.watch([this] { show_bound_value(); });
    }
    return true;
}

void CheckBox::bind(Binding<bool> value) {
    // The old subscription ends before the value is replaced, so it cannot fire for the new one.
    watch_.reset();
    value_ = std::move(value);
    if (value_.watch) watch_ = value_.watch([this] { show_bound_value(); });
    show_bound_value();
}

void CheckBox::show_bound_value() {
    if (!hwnd() || !value_) return;
    const bool on = value_.get();
    if (checked() != on) ::SendMessageW(hwnd(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::checked() const {
    return hwnd() && ::SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::set_checked(bool checked) {
    if (hwnd()) ::SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (value_ && value_.set && value_.get() != checked) value_.set(checked);
}

Size CheckBox::natural_size(int dpi) { return toggle_size(text_extent(text(), dpi), style_.padding, dpi); }

void CheckBox::on_command(WORD code) {
    if (code != BN_CLICKED) return;
    bool now = !checked();
    set_checked(now);
    if (on_change) on_change(now);
}

HBRUSH CheckBox::on_color(HDC dc, Color parent_background) { return toggle_color(dc, style_, parent_background); }

}  // namespace kairon::ui
