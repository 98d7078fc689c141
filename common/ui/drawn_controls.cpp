/*
 * Paints the likeness of the system's marks, buttons, entries and labels into a device context
 * that the caller supplies. A ControlPainter opens the theme data of its window when it is made
 * and closes it when it ends. Marks, buttons and entries try the themed part first and are drawn
 * in the classic look when there is no theme or the call fails. The uxtheme functions sit in one
 * table that is filled once and shared by all painters.
 */
#include "ui/drawn_controls.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>

#include "os/win32/system_library.h"
#include "ui/dpi.h"

namespace kairon::ui {
namespace {

// The visual style's functions, bound at the first drawing: uxtheme is not one of the KnownDLLs.
struct ThemeFunctions {
    decltype(&::OpenThemeData) open = nullptr;
    decltype(&::CloseThemeData) close = nullptr;
    decltype(&::DrawThemeBackground) draw_background = nullptr;
    decltype(&::GetThemePartSize) part_size = nullptr;
    decltype(&::GetThemeBackgroundContentRect) content_rect = nullptr;
    decltype(&::DrawThemeText) draw_text = nullptr;
    // All or nothing: if one function is absent, no theme is opened and both handles of a painter
    // stay null. Code that holds a handle can therefore call any function of the table without
    // checking it.
    bool usable() const { return open && close && draw_background && part_size && content_rect && draw_text; }
};

const ThemeFunctions& theme_functions() {
    static const ThemeFunctions functions = [] {
        constexpr wchar_t dll[] = L"uxtheme.dll";
        ThemeFunctions bound;
        bound.open = system_function<decltype(&::OpenThemeData)>(dll, "OpenThemeData");
        bound.close = system_function<decltype(&::CloseThemeData)>(dll, "CloseThemeData");
        bound.draw_background = system_function<decltype(&::DrawThemeBackground)>(dll, "DrawThemeBackground");
        bound.part_size = system_function<decltype(&::GetThemePartSize)>(dll, "GetThemePartSize");
        bound.content_rect =
            system_function<decltype(&::GetThemeBackgroundContentRect)>(dll, "GetThemeBackgroundContentRect");
        bound.draw_text = system_function<decltype(&::DrawThemeText)>(dll, "DrawThemeText");
        return bound;
    }();
    return functions;
}

RECT to_rect(const Rect& rect) { return {rect.x, rect.y, rect.right(), rect.bottom()}; }

// The classic mark is 13 pixels at 96 DPI, as the BUTTON class draws it.
constexpr int CLASSIC_MARK = 13;

// The visual style's state of a check box's or radio button's mark.
int mark_state(bool radio, bool checked, MarkLook look) {
    switch (look) {
        case MarkLook::Hot:
            if (radio) return checked ? RBS_CHECKEDHOT : RBS_UNCHECKEDHOT;
            return checked ? CBS_CHECKEDHOT : CBS_UNCHECKEDHOT;
        case MarkLook::Pressed:
            if (radio) return checked ? RBS_CHECKEDPRESSED : RBS_UNCHECKEDPRESSED;
            return checked ? CBS_CHECKEDPRESSED : CBS_UNCHECKEDPRESSED;
        // Leaves the switch for the returns below, which give the plain states.
        case MarkLook::Normal:
            break;
    }
    if (radio) return checked ? RBS_CHECKEDNORMAL : RBS_UNCHECKEDNORMAL;
    return checked ? CBS_CHECKEDNORMAL : CBS_UNCHECKEDNORMAL;
}

// The view need not end with a null, so its length is passed along. DT_NOPREFIX keeps an ampersand
// as a character: "R&D" is drawn as written, without an underlined D. Font, background mode and
// text colour are put back afterwards, so the caller's device context keeps its own.
void draw_text(HDC dc, RECT rect, std::wstring_view text, HFONT font, COLORREF color, UINT format) {
    const HGDIOBJ old_font = ::SelectObject(dc, font);
    const int old_mode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF old_color = ::SetTextColor(dc, color);
    ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
    ::SetTextColor(dc, old_color);
    ::SetBkMode(dc, old_mode);
    ::SelectObject(dc, old_font);
}

}  // namespace

ControlPainter::ControlPainter(HWND window) : dpi_(dpi_for_window(window)) {
    const ThemeFunctions& theme = theme_functions();
    if (!theme.usable()) return;
    // OpenThemeData gives null when the window has no visual style. Each handle is tested on its
    // own before it is used or closed.
    button_theme_ = theme.open(window, L"Button");
    edit_theme_ = theme.open(window, L"Edit");
}

ControlPainter::~ControlPainter() {
    const ThemeFunctions& theme = theme_functions();
    if (button_theme_) theme.close(button_theme_);
    if (edit_theme_) theme.close(edit_theme_);
}

int ControlPainter::mark_width() const {
    if (button_theme_) {
        SIZE size{};
        // The unchecked check box is measured for both kinds of mark, so radio marks get the same
        // size as check marks.
        if (SUCCEEDED(theme_functions().part_size(button_theme_, nullptr, BP_CHECKBOX, CBS_UNCHECKEDNORMAL, nullptr,
                                                  TS_DRAW, &size))) {
            return size.cx;
        }
    }
    // At 144 DPI the 13 pixels become 19.5, rounded to 20.
    return scale(CLASSIC_MARK, dpi_);
}

void ControlPainter::check_mark(HDC dc, const Rect& bounds, bool checked, MarkLook look) const {
    mark(dc, bounds, false, checked, look);
}

void ControlPainter::radio_mark(HDC dc, const Rect& bounds, bool checked, MarkLook look) const {
    mark(dc, bounds, true, checked, look);
}

void ControlPainter::mark(HDC dc, const Rect& bounds, bool radio, bool checked, MarkLook look) const {
    // Bounds lower than the mark shrink it, so that it does not reach outside them. A mark of 13
    // in bounds with y 10 and height 24 starts at 10 + 11 / 2, which is 15.
    const int size = std::min(mark_width(), bounds.height);
    const Rect box{bounds.x, bounds.y + (bounds.height - size) / 2, size, size};
    RECT rect = to_rect(box);
    if (button_theme_) {
        const int part = radio ? BP_RADIOBUTTON : BP_CHECKBOX;
        // A failed call goes on to the classic mark in the same rectangle.
        if (SUCCEEDED(theme_functions().draw_background(button_theme_, dc, part, mark_state(radio, checked, look), &rect,
                                                        nullptr))) {
            return;
        }
    }
    // The classic mark shows a press, and nothing of the mouse over it.
    const UINT kind = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    ::DrawFrameControl(dc, &rect, DFC_BUTTON,
                       kind | (checked ? DFCS_CHECKED : 0) | (look == MarkLook::Pressed ? DFCS_PUSHED : 0));
}

void ControlPainter::push_button(HDC dc, const Rect& bounds, std::wstring_view text, HFONT font, bool pressed,
                                 bool focused) const {
    RECT rect = to_rect(bounds);
    const int state = pressed ? PBS_PRESSED : PBS_NORMAL;
    const ThemeFunctions& theme = theme_functions();
    if (button_theme_ && SUCCEEDED(theme.draw_background(button_theme_, dc, BP_PUSHBUTTON, state, &rect, nullptr))) {
        // The text as the themed button places it: centred in the part's content area.
        RECT content = rect;
        // `content` starts as the whole button, so the text still has a place if this call fails
        // and leaves it untouched.
        theme.content_rect(button_theme_, dc, BP_PUSHBUTTON, state, &rect, &content);
        // DrawThemeText has no parameter for a font; it has to be selected into the device context
        // beforehand.
        const HGDIOBJ old_font = ::SelectObject(dc, font);
        theme.draw_text(button_theme_, dc, BP_PUSHBUTTON, state, text.data(), static_cast<int>(text.size()),
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, 0, &content);
        ::SelectObject(dc, old_font);
    } else {
        ::DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        RECT inner = rect;
        // The caption of a pressed classic button moves one pixel right and down along with its
        // face.
        if (pressed) ::OffsetRect(&inner, 1, 1);
        draw_text(dc, inner, text, font, ::GetSysColor(COLOR_BTNTEXT), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (focused) {
        // Shared by both looks: the focus rectangle lies 3 pixels inside the edge at 96 DPI, 6 at
        // 192.
        const int inset = scale(3, dpi_);
        RECT focus = rect;
        ::InflateRect(&focus, -inset, -inset);
        ::DrawFocusRect(dc, &focus);
    }
}

void ControlPainter::entry(HDC dc, const Rect& bounds, std::wstring_view text, HFONT font, bool centered) const {
    RECT rect = to_rect(bounds);
    bool themed = false;
    if (edit_theme_) {
        themed = SUCCEEDED(theme_functions().draw_background(edit_theme_, dc, EP_EDITTEXT, ETS_NORMAL, &rect, nullptr));
    }
    // In both branches `rect` ends up as the area inside the border. BF_ADJUST shrinks it by the
    // edge just drawn, so that the fill does not cover that edge; the themed part has painted its
    // own background, and its border is taken off by hand.
    if (!themed) {
        ::DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_WINDOW));
    } else {
        ::InflateRect(&rect, -2, -2);
    }
    // A single-line edit keeps a margin of a few pixels at its sides and shows its text at the top.
    RECT inner = rect;
    const int margin = scale(1, dpi_);
    ::InflateRect(&inner, -margin, 0);
    draw_text(dc, inner, text, font, ::GetSysColor(COLOR_WINDOWTEXT),
              (centered ? DT_CENTER : DT_LEFT) | DT_TOP | DT_SINGLELINE);
}

void ControlPainter::label(HDC dc, const Rect& bounds, std::wstring_view text, HFONT font, Color color,
                           bool middle) const {
    // DT_VCENTER works only together with DT_SINGLELINE, so the two must stay paired here.
    draw_text(dc, to_rect(bounds), text, font, color.colorref(), DT_LEFT | (middle ? DT_VCENTER : DT_TOP) | DT_SINGLELINE);
}

void ControlPainter::focus(HDC dc, const Rect& bounds) const {
    // DrawFocusRect combines its dots with what is already there by XOR: a second call with the
    // same bounds removes the rectangle. The text and background colours set here remain in the
    // device context, so later drawing must set its own.
    RECT rect = to_rect(bounds);
    ::InflateRect(&rect, 1, 1);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::DrawFocusRect(dc, &rect);
}

}  // namespace kairon::ui
