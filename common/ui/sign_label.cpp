/*
 * Measures and draws one centred line of text with Uniscribe, so that characters the font lacks
 * come from fallback fonts. measure_sign and draw_sign both go through analyse and both fall back
 * to plain GDI text when it returns null, so the measured size suits what is drawn. SignLabel
 * wraps the two in a control that paints its own background. Each analysis must be released with
 * the engine's free after its last use.
 */
#include "ui/sign_label.h"

#include <usp10.h>

#include "os/win32/system_library.h"
#include "ui/gdi_handles.h"

namespace kairon::ui {
namespace {

constexpr wchar_t SIGN_LABEL_CLASS[] = L"KaironUiSignLabel";

// usp10.dll is not one of the system's known DLLs: it is loaded from the system directory only,
// never from the program's folder.
struct ScriptEngine {
    decltype(&::ScriptStringAnalyse) analyse = nullptr;
    decltype(&::ScriptStringOut) out = nullptr;
    decltype(&::ScriptStringFree) free = nullptr;
    decltype(&::ScriptString_pSize) size = nullptr;

    // The functions are looked up once, on the first call, and kept for the life of the program.
    static const ScriptEngine& get() {
        static const ScriptEngine engine = [] {
            ScriptEngine loaded;
            const wchar_t* dll = L"usp10.dll";
            loaded.analyse = system_function<decltype(&::ScriptStringAnalyse)>(dll, "ScriptStringAnalyse");
            loaded.out = system_function<decltype(&::ScriptStringOut)>(dll, "ScriptStringOut");
            loaded.free = system_function<decltype(&::ScriptStringFree)>(dll, "ScriptStringFree");
            loaded.size = system_function<decltype(&::ScriptString_pSize)>(dll, "ScriptString_pSize");
            return loaded;
        }();
        return engine;
    }
    // All four or none: with one missing, an analysis could not be measured, drawn or released.
    bool available() const { return analyse && out && free && size; }
};

// The text shaped in the DC's font, with fallback fonts for what it lacks; null on failure.
SCRIPT_STRING_ANALYSIS analyse(HDC dc, const std::wstring& text) {
    const ScriptEngine& engine = ScriptEngine::get();
    if (!engine.available() || text.empty()) return nullptr;
    SCRIPT_STRING_ANALYSIS analysis = nullptr;
    // The glyph buffer is larger than the text, as shaping can yield more glyphs than characters:
    // 10 characters get room for 31. The -1 says that the text is Unicode.
    const HRESULT result = engine.analyse(dc, text.c_str(), static_cast<int>(text.size()),
                                          static_cast<int>(text.size() * 3 / 2 + 16), -1,
                                          SSA_GLYPHS | SSA_FALLBACK, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &analysis);
    // The caller owns a result that is not null.
    return SUCCEEDED(result) ? analysis : nullptr;
}

}  // namespace

bool SignLabel::create(Container& parent, const SignLabelArgs& args) {
    text_ = args.text;
    foreground_ = args.foreground;
    return create_own_control(parent, SIGN_LABEL_CLASS, 0, 0, args.font);
}

void SignLabel::set_text(const std::wstring& text) {
    // Setting the same text again costs neither a repaint nor a layout.
    if (text == text_) return;
    text_ = text;
    // Comes before request_layout, so that the new layout measures the new text.
    forget_measure();
    if (hwnd()) ::InvalidateRect(hwnd(), nullptr, TRUE);
    request_layout();
}

Size measure_sign(HFONT font, const std::wstring& text) {
    unique_window_dc screen(nullptr);
    selected_object selection(screen.get(), font);
    if (SCRIPT_STRING_ANALYSIS analysis = analyse(screen.get(), text)) {
        const SIZE* size = ScriptEngine::get().size(analysis);
        // The size belongs to the analysis, so it is copied before the release below.
        Size result = size ? Size{size->cx, size->cy} : Size{};
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(screen.get(), &metrics);
        // Never lower than a line of the chosen font, while a taller fallback font can raise it:
        // 24 against 20 gives 24.
        result.height = std::max<int>(result.height, metrics.tmHeight);
        ScriptEngine::get().free(&analysis);
        return result;
    }
    return measure_text(font, text);
}

// The text colour and the transparent background mode stay set in the DC afterwards.
void draw_sign(HDC dc, const Rect& bounds, const std::wstring& text, HFONT font, std::optional<Color> foreground) {
    RECT area{bounds.x, bounds.y, bounds.right(), bounds.bottom()};
    selected_object selection(dc, font);
    ::SetTextColor(dc, foreground ? foreground->colorref() : ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    if (SCRIPT_STRING_ANALYSIS analysis = analyse(dc, text)) {
        const SIZE* size = ScriptEngine::get().size(analysis);
        const int width = size ? size->cx : 0;
        // Centred by hand, as ScriptStringOut takes a starting point: text 60 wide in bounds of
        // 100 starts 20 in, and text 120 wide starts 10 before the left edge.
        ScriptEngine::get().out(analysis, bounds.x + (bounds.width - width) / 2, bounds.y, 0, &area, 0, 0, FALSE);
        ScriptEngine::get().free(&analysis);
        return;
    }
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
}

Size SignLabel::natural_size(int dpi) { return measure_sign(current_font(dpi), text_); }

void SignLabel::paint(HDC dc) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    // Without a parent the system's button face colour stands in.
    Color back = parent() ? parent()->background() : system_color(COLOR_BTNFACE);
    ::FillRect(dc, &client, brush_for(back));
    draw_sign(dc, {0, 0, client.right, client.bottom}, text_, current_font(), foreground_);
}

LRESULT SignLabel::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (paint_message(hwnd(), message, wparam, [this](HDC dc) { paint(dc); })) return 0;
    // The painting covers the whole window.
    if (message == WM_ERASEBKGND) return 1;
    return default_handling(message, wparam, lparam);
}

}  // namespace kairon::ui
