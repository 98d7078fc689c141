#include "ui/font.h"

#include <map>
#include <tuple>

#include "ui/gdi_handles.h"

namespace kairon::ui {

HFONT font_for(const FontSpec& wanted, int dpi) {
    using Key = std::tuple<std::wstring, int, bool, int>;
    static std::map<Key, unique_hfont> fonts;
    auto& font = fonts[Key{wanted.face, wanted.points, wanted.bold, dpi}];
    if (!font) {
        font.reset(::CreateFontW(-::MulDiv(wanted.points, dpi, 72), 0, 0, 0,
                                 wanted.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                 wanted.face.c_str()));
    }
    return font.get();
}

Size measure_text(HFONT font, std::wstring_view text, int wrap_width) {
    unique_window_dc screen(nullptr);
    selected_object selection(screen.get(), font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(screen.get(), &metrics);
    if (text.empty()) return {0, static_cast<int>(metrics.tmHeight)};
    RECT rect{0, 0, wrap_width > 0 ? wrap_width : 0, 0};
    UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    if (wrap_width > 0) format |= DT_WORDBREAK;
    ::DrawTextW(screen.get(), text.data(), static_cast<int>(text.size()), &rect, format);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int digit_width(HFONT font) {
    unique_window_dc screen(nullptr);
    selected_object selection(screen.get(), font);
    SIZE size{};
    ::GetTextExtentPoint32W(screen.get(), L"0", 1, &size);
    return size.cx;
}

}  // namespace kairon::ui
