// A short text drawn through the system's script engine (Uniscribe), which, unlike a plain
// static control under every Windows version, draws characters beyond the basic plane (a sign
// such as U+1F6E1) and falls back to a font that has them.
#pragma once

#include "ui/control.h"
#include "ui/theme.h"

namespace kairon::ui {

struct SignLabelArgs {
    std::wstring text{};
    FontSpec font{};
    std::optional<Color> foreground{};
};

// The size of the text shaped in the font, and the text drawn so, centred across `bounds` from
// their top; what SignLabel shows, for those who draw it themselves.
Size measure_sign(HFONT font, const std::wstring& text);
void draw_sign(HDC dc, const Rect& bounds, const std::wstring& text, HFONT font, std::optional<Color> foreground);

class SignLabel : public Control {
public:
    bool create(Container& parent, const SignLabelArgs& args);
    std::wstring text() const override { return text_; }
    void set_text(const std::wstring& text) override;

protected:
    Size natural_size(int dpi) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void paint(HDC dc);
    std::wstring text_;
    std::optional<Color> foreground_;
};

}  // namespace kairon::ui
