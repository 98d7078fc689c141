/*
 * Wraps a system STATIC control as a label whose layout box is larger than its window by the
 * padding. The style and width settings kept by create are read later: natural_size measures with
 * them, place takes the padding off the bounds again, and on_color looks up the colours for
 * painting.
 */
#include "ui/label.h"

#include <algorithm>

#include "ui/dpi.h"

namespace kairon::ui {

bool Label::create(Container& parent, const LabelArgs& args) {
    style_ = args.style;
    wrap_width_ = args.wrap_width;
    width_chars_ = args.width_chars;
    DWORD style = SS_NOPREFIX;
    switch (args.alignment) {
        // Without a wrap width, left-aligned text gets the style that breaks no lines, matching
        // the unwrapped extent that natural_size measures.
        case TextAlignment::Left: style |= args.wrap_width > 0 ? SS_LEFT : SS_LEFTNOWORDWRAP; break;
        case TextAlignment::Center: style |= SS_CENTER; break;
        case TextAlignment::Right: style |= SS_RIGHT; break;
    }
    return create_system_control(parent, L"STATIC", args.text, style, 0, args.style.font);
}

Size Label::natural_size(int dpi) {
    Size text = text_extent(this->text(), dpi, wrap_width_ > 0 ? scale(wrap_width_, dpi) : 0);
    // A width in characters is room set aside for the text, never less than the text itself.
    if (width_chars_ > 0) text.width = std::max(text.width, characters_width(width_chars_, dpi));
    Insets padding = scale(style_.padding, dpi);
    return {text.width + padding.horizontal(), text.height + padding.vertical()};
}

void Label::place(const Rect& bounds, int dpi) {
    Control::place(deflate(bounds, scale(style_.padding, dpi)), dpi);
}

HBRUSH Label::on_color(HDC dc, Color parent_background) {
    Color back = style_.background.value_or(parent_background);
    ::SetTextColor(dc, style_.foreground ? style_.foreground->colorref() : ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, back.colorref());
    return brush_for(back);
}

void Label::set_foreground(std::optional<Color> color) {
    style_.foreground = color;
    // The colour is read in on_color, so a window that already exists has to be repainted to show
    // the new one.
    if (hwnd()) ::InvalidateRect(hwnd(), nullptr, TRUE);
}

void Label::set_background(std::optional<Color> color) {
    style_.background = color;
    if (hwnd()) ::InvalidateRect(hwnd(), nullptr, TRUE);
}

}  // namespace kairon::ui
