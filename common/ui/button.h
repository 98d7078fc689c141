#pragma once

#include <functional>

#include "ui/control.h"
#include "ui/theme.h"

namespace kairon::ui {

struct ButtonArgs {
    std::wstring text{};
    ButtonStyle style = theme().button;
    int width_chars = 0;  // a width in characters instead of the text's own
    std::function<void()> on_click{};
};

class Button : public Control {
public:
    bool create(Container& parent, const ButtonArgs& args);
    // As if the user had clicked it.
    void click();

    std::function<void()> on_click{};

protected:
    Size natural_size(int dpi) override;
    void on_command(WORD code) override;

private:
    ButtonStyle style_;
    int width_chars_ = 0;
};

}  // namespace kairon::ui
