// Owners for the GDI objects the kit creates, so that none is released by hand.
#pragma once

#include <windows.h>

#include "os/win32/win32_util.h"

namespace kairon::ui {

template <class Handle>
struct gdi_object_traits {
    using pointer = Handle;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { ::DeleteObject(value); }
};

struct memory_dc_traits {
    using pointer = HDC;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { ::DeleteDC(value); }
};

using unique_hfont = kairon::unique_any<gdi_object_traits<HFONT>>;
using unique_hbrush = kairon::unique_any<gdi_object_traits<HBRUSH>>;
using unique_hbitmap = kairon::unique_any<gdi_object_traits<HBITMAP>>;
using unique_memory_dc = kairon::unique_any<memory_dc_traits>;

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
