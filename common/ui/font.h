#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "ui/geometry.h"

namespace kairon::ui {

struct FontSpec {
    std::wstring face = L"Meiryo UI";
    int points = 11;
    bool bold = false;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The font of a face, size and weight at a DPI, created on first use and kept for the life of the process.
HFONT font_for(const FontSpec& wanted, int dpi);

// The device size of a text drawn in the font; lines end at '\n', and with a wrap width the
// text is broken at words to fit it. An empty text is one line high and 0 wide. The font is one
// of font_for's; each text is measured once and remembered.
Size measure_text(HFONT font, std::wstring_view text, int wrap_width = 0);

// The width of the digit "0", the unit of widths given in characters.
int digit_width(HFONT font);

}  // namespace kairon::ui
