#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

#include "core/ports.h"

namespace kairon::ui {

// Common controls version 6 (the manifest selects it); safe to call any number of times. Every
// control calls it as it is made, so a program that shows none never loads comctl32.
void init_common_controls();

// Runs until WM_QUIT and returns its exit code. Keys that move between controls (Tab, Return,
// Escape) are handled for the kit's windows as in a dialog. Between two messages it frees what was
// handed to release_at_top_level.
int run_message_loop();

// Keeps the object until no message is being handled any more, that is until the outermost loop
// is back at its top: a window closed, or a row removed, from its own button handler must outlive
// the handler, also while that handler runs a nested loop such as a message box.
void release_at_top_level(std::shared_ptr<void> object);
// How many objects wait for that moment.
std::size_t objects_held_for_top_level();

class UiTopLevelRelease final : public kairon::TopLevelRelease {
public:
    void release_at_top_level(std::shared_ptr<void> object) override { ui::release_at_top_level(std::move(object)); }
};
void post_quit(int exit_code);

// Handles every message already waiting, without blocking. A WM_QUIT met on the way is posted
// again for the loop that owns it, and the function returns false.
bool process_pending_messages();

// Hands one retrieved message to its window, with the dialog keys of the kit's windows.
void dispatch_message(MSG& message);

}  // namespace kairon::ui
