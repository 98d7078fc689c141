// The kit takes sizes in pixels at 96 DPI and scales them by the DPI of the window they are used in.
#pragma once

#include <windows.h>

#include <optional>

#include "ui/geometry.h"

namespace kairon::ui {

inline constexpr int BASE_DPI = 96;

// GetDpiForWindow where the system has it, else the DPI of the screen.
int dpi_for_window(HWND window);
int system_dpi();

int scale(int pixels_at_96, int dpi);
Size scale(Size size, int dpi);
Insets scale(const Insets& insets, int dpi);
// The other way: device pixels back to pixels at 96 DPI.
int unscale(int device_pixels, int dpi);

int system_metric(int index, int dpi);

// The lines a turn of the mouse wheel scrolls (WM_MOUSEWHEEL's wparam), the user's setting
// included; positive upwards. Parts of a notch add up in `remainder` until they make one.
int wheel_lines(WPARAM wparam, int& remainder);
// Where a vertical scroll bar's request (WM_VSCROLL's wparam) takes the position, in the units
// of `line` and `page`, not below 0; `end` for SB_BOTTOM. Nothing for a request that moves
// nothing (SB_ENDSCROLL).
std::optional<long long> scroll_bar_target(HWND window, WPARAM wparam, long long position, long long line,
                                           long long page, long long end);
// The outer size of a window whose client area has the given device size.
Size window_size_for_client(Size client, DWORD style, DWORD ex_style, int dpi);

}  // namespace kairon::ui
