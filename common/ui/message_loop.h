#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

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

// Keeps the object alive until the outermost message loop is back at its top, so that a
// window's objects can be let go from inside one of its own handlers (a button that rebuilds
// the window it sits in), also while that handler runs a nested loop such as a message box.
void release_when_idle(std::shared_ptr<void> object);
// How many objects wait for that moment.
std::size_t objects_waiting_for_release();

}  // namespace kairon::ui
