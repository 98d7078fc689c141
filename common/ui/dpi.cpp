/*
 * Converts between pixels at 96 DPI and device pixels, and turns wheel and scroll bar messages
 * into movements. The user32 functions that know about DPI are looked up by name on first use and
 * kept in static variables, a failed lookup included; where one is null, the screen's DPI or the
 * older call takes its place.
 */
#include "ui/dpi.h"

#include "os/win32/system_library.h"
#include "ui/gdi_handles.h"

namespace kairon::ui {
namespace {

// Bound at run time, since older systems (and some Wine versions) lack them.
template <class Function>
Function user32_function(const char* name) {
    return system_function<Function>(L"user32.dll", name);
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

GetDpiForWindowFunction get_dpi_for_window() {
    static auto function = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
    return function;
}

}  // namespace

int system_dpi() {
    unique_window_dc screen(nullptr);
    int dpi = screen.get() ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : BASE_DPI;
    // The result is above zero in every case, which system_metric() needs, since it divides by it.
    return dpi > 0 ? dpi : BASE_DPI;
}

int dpi_for_window(HWND window) {
    if (window) {
        if (auto function = get_dpi_for_window()) {
            UINT dpi = function(window);
            if (dpi > 0) return static_cast<int>(dpi);
        }
    }
    return system_dpi();
}

// MulDiv rounds to the nearest whole pixel: 3 at 144 DPI is 4.5 and gives 5.
int scale(int pixels_at_96, int dpi) { return ::MulDiv(pixels_at_96, dpi, BASE_DPI); }

Size scale(Size size, int dpi) { return {scale(size.width, dpi), scale(size.height, dpi)}; }

Insets scale(const Insets& insets, int dpi) {
    return {scale(insets.left, dpi), scale(insets.top, dpi), scale(insets.right, dpi),
            scale(insets.bottom, dpi)};
}

int unscale(int device_pixels, int dpi) { return ::MulDiv(device_pixels, BASE_DPI, dpi); }

int system_metric(int index, int dpi) {
    static auto function = user32_function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    if (function) return function(index, static_cast<UINT>(dpi));
    // GetSystemMetrics knows no window's DPI, so its value is scaled from the system's: 17 at 96
    // becomes 34 at 192.
    return ::MulDiv(::GetSystemMetrics(index), dpi, system_dpi());
}

Size window_size_for_client(Size client, DWORD style, DWORD ex_style, int dpi) {
    static auto function =
        user32_function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, client.width, client.height};
    if (function) {
        function(&rect, style, FALSE, ex_style, static_cast<UINT>(dpi));
    } else {
        ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    }
    // The frame grows outwards from a client area at 0,0, so left and top can be negative and the
    // differences give the outer size.
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int wheel_lines(WPARAM wparam, int& remainder) {
    remainder += GET_WHEEL_DELTA_WPARAM(wparam);
    // Three turns of 50 bring the remainder to 150: one step of 120 is taken and 30 is kept for
    // the next message.
    const int steps = remainder / WHEEL_DELTA;
    remainder %= WHEEL_DELTA;
    // Stays in force if the setting cannot be read.
    UINT lines = 3;
    ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    return steps * static_cast<int>(lines);
}

std::optional<long long> scroll_bar_target(HWND window, WPARAM wparam, long long position, long long line,
                                           long long page, long long end) {
    long long target = position;
    switch (LOWORD(wparam)) {
        case SB_LINEUP: target = position - line; break;
        case SB_LINEDOWN: target = position + line; break;
        case SB_PAGEUP: target = position - page; break;
        case SB_PAGEDOWN: target = position + page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            // The position in wparam has only 16 bits; nTrackPos gives all 32.
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_TRACKPOS;
            ::GetScrollInfo(window, SB_VERT, &info);
            target = info.nTrackPos;
            break;
        }
        case SB_TOP: target = 0; break;
        case SB_BOTTOM: target = end; break;
        default: return std::nullopt;
    }
    // Only the lower bound is applied here, so a target past `end` is returned as it is.
    return target < 0 ? 0 : target;
}

}  // namespace kairon::ui
