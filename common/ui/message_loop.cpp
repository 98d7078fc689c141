/*
 * Runs the thread's message loop and postpones the freeing of objects until no message is being
 * handled. Both loops send messages through dispatch_message, which counts the nesting depth;
 * release_held frees the held objects when that depth is 0. An object can thus be handed over from
 * inside its own message handler and outlive it.
 */
#include "ui/message_loop.h"

#include <commctrl.h>

#include <vector>

#include "ui/common_controls.h"
#include "ui/window.h"

namespace kairon::ui {

namespace {

// Messages being handled on this thread, nested loops included.
thread_local int dispatch_depth = 0;
// Held per thread, so an object is freed by a loop of the thread that handed it over.
thread_local std::vector<std::shared_ptr<void>> held_for_top_level;

// Freeing may hand over more (a window that owns another), hence the loop.
void release_held() {
    if (dispatch_depth != 0) return;
    while (!held_for_top_level.empty()) {
        // The batch is moved out first because destructors may call release_at_top_level, which
        // would otherwise change the vector while it is being cleared.
        std::vector<std::shared_ptr<void>> releasing = std::move(held_for_top_level);
        held_for_top_level.clear();
        releasing.clear();
    }
}

}  // namespace

void release_at_top_level(std::shared_ptr<void> object) { held_for_top_level.push_back(std::move(object)); }

std::size_t objects_held_for_top_level() { return held_for_top_level.size(); }

void init_common_controls() {
    // The static initializer makes the registration run once, however often this is called.
    static const bool done = [] {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_WIN95_CLASSES;
        const auto init = common_controls().init_common_controls_ex;
        return init && init(&controls) != FALSE;
    }();
    (void)done;
}


void dispatch_message(MSG& message) {
    ++dispatch_depth;
    if (message.hwnd) {
        HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
        // IsDialogMessageW provides keyboard navigation such as Tab, and has already translated
        // and dispatched a message it accepts, so dispatching again would handle it twice.
        if (root && window_from_hwnd(root) && ::IsDialogMessageW(root, &message)) {
            --dispatch_depth;
            return;
        }
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    --dispatch_depth;
}

int run_message_loop() {
    MSG message{};
    int exit_code = -1;
    for (;;) {
        // Frees before waiting, since GetMessageW may block for a long time.
        release_held();
        BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
        if (result == 0) {
            exit_code = static_cast<int>(message.wParam);
            break;
        }
        // GetMessageW reports an error with -1; the loop then ends with exit code -1.
        if (result == -1) break;
        dispatch_message(message);
    }
    release_held();
    return exit_code;
}

void post_quit(int exit_code) { ::PostQuitMessage(exit_code); }

bool process_pending_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW has taken WM_QUIT off the queue, so it is posted again for the outer loop
        // to end on.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        dispatch_message(message);
    }
    // Does nothing when called from within a message handler, as the depth is then above 0.
    release_held();
    return true;
}

}  // namespace kairon::ui
