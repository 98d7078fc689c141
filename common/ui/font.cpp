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

namespace {

Size measure_on_screen(HFONT font, std::wstring_view text, int wrap_width) {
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

}  // namespace

// A layout measures the same texts again at each pass, and a window of many texts makes many
// passes: each text is measured on the screen once. The fonts are font_for's, which live as long
// as the process, so that a handle always stands for the same font.
Size measure_text(HFONT font, std::wstring_view text, int wrap_width) {
    using Key = std::tuple<HFONT, int, std::wstring>;
    // Enough for every text of the windows open at once; a list that measures ever new texts
    // starts the memory again rather than growing it without end.
    constexpr std::size_t MOST_KEPT = 4096;
    thread_local std::map<Key, Size, std::less<>> known;
    Key key{font, wrap_width, std::wstring(text)};
    if (const auto found = known.find(key); found != known.end()) return found->second;
    if (known.size() >= MOST_KEPT) known.clear();
    const Size size = measure_on_screen(font, text, wrap_width);
    known.emplace(std::move(key), size);
    return size;
}

int digit_width(HFONT font) {
    unique_window_dc screen(nullptr);
    selected_object selection(screen.get(), font);
    SIZE size{};
    ::GetTextExtentPoint32W(screen.get(), L"0", 1, &size);
    return size.cx;
}

}  // namespace kairon::ui
