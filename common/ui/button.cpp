/*
 * Wraps the system's push button. The click notification arrives in on_command and goes through
 * click() to on_click, so a click from code takes the same path.
 */
#include "ui/button.h"

#include "ui/dpi.h"

namespace kairon::ui {
namespace {
// The button's own border and focus rectangle, beyond the style's padding.
constexpr int BUTTON_CHROME = 3;
}  // namespace

bool Button::create(Container& parent, const ButtonArgs& args) {
    style_ = args.style;
    width_chars_ = args.width_chars;
    on_click = args.on_click;
    return create_system_control(parent, L"BUTTON", args.text, BS_PUSHBUTTON | WS_TABSTOP, 0, args.style.font);
}

void Button::click() {
    if (on_click) on_click();
}

Size Button::natural_size(int dpi) {
    Size text = text_extent(this->text(), dpi);
    // Only the width is replaced; the height still follows the text.
    if (width_chars_ > 0) text.width = characters_width(width_chars_, dpi);
    Insets padding = scale(style_.padding, dpi);
    // The chrome lies on both sides: 3 pixels each make 6 at 96 DPI.
    int chrome = scale(BUTTON_CHROME, dpi) * 2;
    return {text.width + padding.horizontal() + chrome, text.height + padding.vertical() + chrome};
}

void Button::on_command(WORD code) {
    if (code == BN_CLICKED) click();
}

}  // namespace kairon::ui
