/*
 * Turns colour texts and system colours into Color values and hands out shared brushes for them.
 * Parsing is strict, and color() turns its failure into black.
 */
#include "ui/color.h"

#include <map>

#include "ui/gdi_handles.h"

namespace kairon::ui {
namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

}  // namespace

std::optional<Color> Color::parse(std::string_view text) {
    if (text == "red") return Color{255, 0, 0};
    if (text == "black") return Color{0, 0, 0};
    if (text == "white") return Color{255, 255, 255};
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint8_t channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        // In "#1A2B3C" the second channel (i = 1) reads characters 3 and 4, "2" and "B", which
        // give 2 * 16 + 11 = 43.
        auto high = hex_digit(text[1 + 2 * i]);
        auto low = hex_digit(text[2 + 2 * i]);
        if (!high || !low) return std::nullopt;
        channels[i] = static_cast<std::uint8_t>(*high * 16 + *low);
    }
    return Color{channels[0], channels[1], channels[2]};
}

Color color(std::string_view text) { return Color::parse(text).value_or(Color{}); }

Color system_color(int index) { return Color::from_colorref(::GetSysColor(index)); }

HBRUSH brush_for(Color color) {
    static std::map<COLORREF, unique_hbrush> brushes;
    auto& brush = brushes[color.colorref()];
    // A brush that could not be created leaves its entry empty, so the next call for that colour
    // tries again.
    if (!brush) brush.reset(::CreateSolidBrush(color.colorref()));
    return brush.get();
}

}  // namespace kairon::ui
