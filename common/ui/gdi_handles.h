// Owners for the GDI objects the kit creates, so that none is released by hand.
#pragma once

#include <windows.h>

#include "os/win32/win32_util.h"

namespace kairon::ui {

using unique_hfont = kairon::unique_any<HFONT, &::DeleteObject>;
using unique_hbrush = kairon::unique_any<HBRUSH, &::DeleteObject>;
using unique_hbitmap = kairon::unique_any<HBITMAP, &::DeleteObject>;
using unique_memory_dc = kairon::unique_any<HDC, &::DeleteDC>;

// A DC from GetDC, which must go back to the window it came from.
class unique_window_dc {
public:
    explicit unique_window_dc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    unique_window_dc(const unique_window_dc&) = delete;
    unique_window_dc& operator=(const unique_window_dc&) = delete;
    ~unique_window_dc() {
        if (dc_) ::ReleaseDC(window_, dc_);
    }
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// The painting of a window's invalid part, from BeginPaint to EndPaint at the end of the scope.
class window_paint {
public:
    explicit window_paint(HWND window) noexcept : window_(window), dc_(::BeginPaint(window, &paint_)) {}
    window_paint(const window_paint&) = delete;
    window_paint& operator=(const window_paint&) = delete;
    ~window_paint() { ::EndPaint(window_, &paint_); }
    HDC dc() const noexcept { return dc_; }
    // The part to paint.
    const RECT& area() const noexcept { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// The painting messages of a window that draws itself: `paint` gets WM_PAINT's device context
// (between BeginPaint and EndPaint) or WM_PRINTCLIENT's. True when the message was one of them.
template <class Paint>
bool paint_message(HWND window, UINT message, WPARAM wparam, Paint&& paint) {
    if (message == WM_PAINT) {
        const window_paint painting(window);
        paint(painting.dc());
        return true;
    }
    if (message == WM_PRINTCLIENT) {
        paint(reinterpret_cast<HDC>(wparam));
        return true;
    }
    return false;
}

// Selects an object into a DC for the lifetime of the scope.
class selected_object {
public:
    selected_object(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(::SelectObject(dc, object)) {}
    selected_object(const selected_object&) = delete;
    selected_object& operator=(const selected_object&) = delete;
    ~selected_object() {
        if (previous_ && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace kairon::ui
