#pragma once

#include <windows.h>

namespace kairon::ui {

// Common controls version 6 (the manifest selects it); safe to call any number of times.
void init_common_controls();

// Runs until WM_QUIT and returns its exit code. Keys that move between controls (Tab, Return,
// Escape) are handled for the kit's windows as in a dialog.
int run_message_loop();
void post_quit(int exit_code);

// Handles every message already waiting, without blocking. A WM_QUIT met on the way is posted
// again for the loop that owns it, and the function returns false.
bool process_pending_messages();

// Hands one retrieved message to its window, with the dialog keys of the kit's windows.
void dispatch_message(MSG& message);

}  // namespace kairon::ui
