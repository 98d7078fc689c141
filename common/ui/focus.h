#pragma once

#include <windows.h>

namespace kairon::ui {

// Brings a top-level window to the foreground, even when another thread's window has it, and
// then gives the keyboard focus to one of its controls (or to the window when control is null).
void force_focus(HWND window, HWND control = nullptr);

// Whether the window's thread takes a message within a short time. Input is shared only with a
// thread that answers: the input of a hung one would hold up our own.
bool answers_promptly(HWND window);

}  // namespace kairon::ui
