// The look of the system's controls, drawn where there is no window: a list that makes real
// controls for one row only draws the others so that they look as that row does. Drawn with the
// visual style when the window has one, as the controls themselves are, else in the classic look.
#pragma once

#include <windows.h>

#include <string_view>

#include "ui/color.h"
#include "ui/geometry.h"

namespace kairon::ui {

// How a mark looks besides its check: as it is, with the mouse over it, or pressed.
enum class MarkLook { Normal, Hot, Pressed };

class ControlPainter {
public:
    // For drawing into `window` (its visual style and its DPI).
    explicit ControlPainter(HWND window);
    ControlPainter(const ControlPainter&) = delete;
    ControlPainter& operator=(const ControlPainter&) = delete;
    ~ControlPainter();

    // A check box's or radio button's mark as a BUTTON window at `bounds` draws it: at the left,
    // centred from top to bottom.
    void check_mark(HDC dc, const Rect& bounds, bool checked, MarkLook look = MarkLook::Normal) const;
    void radio_mark(HDC dc, const Rect& bounds, bool checked, MarkLook look = MarkLook::Normal) const;
    // The width of those marks.
    int mark_width() const;
    // A push button with its text centred; `focused` adds the focus rectangle.
    void push_button(HDC dc, const Rect& bounds, std::wstring_view text, HFONT font, bool pressed, bool focused) const;
    // A single-line entry with a sunken edge, as an EDIT window with WS_EX_CLIENTEDGE.
    void entry(HDC dc, const Rect& bounds, std::wstring_view text, HFONT font, bool centered) const;
    // Text as a left-aligned STATIC window draws it, or centred from top to bottom as a check
    // box draws its caption.
    void label(HDC dc, const Rect& bounds, std::wstring_view text, HFONT font, Color color, bool middle) const;
    // The dotted rectangle of the keyboard focus, a pixel outside `bounds`.
    void focus(HDC dc, const Rect& bounds) const;

private:
    void mark(HDC dc, const Rect& bounds, bool radio, bool checked, MarkLook look) const;

    HANDLE button_theme_ = nullptr;
    HANDLE edit_theme_ = nullptr;
    int dpi_ = 96;
};

}  // namespace kairon::ui
