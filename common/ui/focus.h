#pragma once

#include <windows.h>

namespace kairon::ui {

// Brings a top-level window to the foreground, even when another thread's window has it, and
// then gives the keyboard focus to one of its controls (or to the window when control is null).
void force_focus(HWND window, HWND control = nullptr);

}  // namespace kairon::ui
