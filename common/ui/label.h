#pragma once

#include "ui/control.h"
#include "ui/theme.h"

namespace kairon::ui {

enum class TextAlignment { Left, Center, Right };

struct LabelArgs {
    std::wstring text{};
    LabelStyle style = theme().label;
    TextAlignment alignment = TextAlignment::Left;
    int wrap_width = 0;   // pixels at 96 DPI; 0 keeps each line whole
    int width_chars = 0;  // a width in characters instead of the text's own
};

// A static text. The padding is space around the text inside the label's layout box; the
// text's background covers the box less the padding, which shows the container's background.
class Label : public Control {
public:
    bool create(Container& parent, const LabelArgs& args);
    void set_foreground(std::optional<Color> color);
    void set_background(std::optional<Color> color);
    std::optional<Color> foreground() const { return style_.foreground; }

    void place(const Rect& bounds, int dpi) override;

protected:
    Size natural_size(int dpi) override;
    HBRUSH on_color(HDC dc, Color parent_background) override;

private:
    LabelStyle style_;
    int wrap_width_ = 0;
    int width_chars_ = 0;
};

}  // namespace kairon::ui
