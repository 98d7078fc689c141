#pragma once

#include <functional>

#include "ui/control.h"
#include "ui/observable.h"
#include "ui/theme.h"

namespace kairon::ui {

struct CheckBoxArgs {
    std::wstring text{};
    ToggleStyle style = theme().check_box;
    Binding<bool> value{};  // optional; without it the box keeps its own state
    std::function<void(bool)> on_change{};
};

class CheckBox : public Control {
public:
    bool create(Container& parent, const CheckBoxArgs& args);
    bool checked() const;
    // Shows the state and writes it to the binding, without calling on_change.
    void set_checked(bool checked);
    // Shows and edits another value from now on.
    void bind(Binding<bool> value);

    std::function<void(bool)> on_change{};

protected:
    Size natural_size(int dpi) override;
    void on_command(WORD code) override;
    HBRUSH on_color(HDC dc, Color parent_background) override;

private:
    void show_bound_value();
    ToggleStyle style_;
    Binding<bool> value_;
    Subscription watch_;
};

// The size of a check box or radio button: the mark, a gap, the text and the padding.
Size toggle_size(Size text, const Insets& padding, int dpi);
HBRUSH toggle_color(HDC dc, const ToggleStyle& style, Color parent_background);

}  // namespace kairon::ui
