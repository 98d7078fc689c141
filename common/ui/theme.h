// The look every control gets unless its creator says otherwise. A program sets these once at
// start-up; the argument structs of the controls copy them when they are constructed.
#pragma once

#include <optional>

#include "ui/color.h"
#include "ui/font.h"
#include "ui/geometry.h"

namespace kairon::ui {

struct LabelStyle {
    FontSpec font{};
    Insets padding = Insets::all(3);
    std::optional<Color> foreground{};  // the system's text colour when empty
    std::optional<Color> background{};  // the container's background when empty
};

struct ButtonStyle {
    FontSpec font{};
    Insets padding = Insets::all(5);
};

// Check boxes and radio buttons.
struct ToggleStyle {
    FontSpec font{};
    Insets padding = Insets::all(3);
    std::optional<Color> foreground{};
    std::optional<Color> background{};
};

struct EntryStyle {
    FontSpec font{};
};

struct TabStyle {
    FontSpec font{L"Meiryo UI", 11, true};
    Insets padding{};  // around each caption, beyond the control's own
};

struct Theme {
    LabelStyle label{};
    ButtonStyle button{};
    ToggleStyle check_box{};
    ToggleStyle radio_button{};
    EntryStyle entry{};
    TabStyle tab{};
    std::optional<Color> window_background{};  // the system's dialog colour when empty
};

Theme& theme();

}  // namespace kairon::ui
