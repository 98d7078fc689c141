// What the application objects ask of the screen, in their own terms. The Win32 layer draws;
// tests substitute a fake screen that records what would be shown.
#pragma once

#include <string>

namespace kairon {

// Anything that can own a message box or a dialog. A null owner stands for the program's
// main window (hidden in the monitor).
class DialogOwner {
public:
    virtual ~DialogOwner() = default;
};

// yes_no_default_no: a question whose "いいえ" has the focus, for a step that cannot be undone.
enum class MessageKind { information, warning, error, yes_no, yes_no_cancel, yes_no_default_no };
enum class MessageResult { ok, yes, no, cancel };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Modal: returns when the box has been answered. Timers keep firing meanwhile.
    virtual MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                                       const std::string& text) = 0;
};

}  // namespace kairon
