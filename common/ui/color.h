#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kairon::ui {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    COLORREF colorref() const { return RGB(red, green, blue); }
    static Color from_colorref(COLORREF value) {
        return {GetRValue(value), GetGValue(value), GetBValue(value)};
    }
    // "#RRGGBB" (either case) or one of the names "red", "black", "white"; nothing otherwise.
    static std::optional<Color> parse(std::string_view text);
    friend bool operator==(const Color&, const Color&) = default;
};

// A parsed colour for texts that are known to be valid; black for any other.
Color color(std::string_view text);

// The colour of a system element (COLOR_BTNFACE, COLOR_WINDOWTEXT...).
Color system_color(int index);

// A solid brush, created once per colour and kept for the life of the process, as the
// WM_CTLCOLOR* replies need a brush that outlives the message.
HBRUSH brush_for(Color color);

}  // namespace kairon::ui
