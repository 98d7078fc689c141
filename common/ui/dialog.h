// A modal dialog: a window with a build step, small handlers and a result. run() builds it,
// shows it on its owner, takes the input grab and runs its own nested loop until end() is
// called or the window is closed; timers keep firing meanwhile.
#pragma once

#include <optional>
#include <string>

#include "ui/button.h"
#include "ui/window.h"

namespace kairon::ui {

struct DialogArgs {
    std::wstring title{};
    Size client_size{400, 200};  // pixels at 96 DPI
    bool resizable = false;
    Size min_client_size{};
    HWND owner = nullptr;  // the dialog stays above it and takes its input while open
    Placement placement = Placement::CenterOnOwner;
    Point position{};  // with Placement::Explicit
};

class Dialog {
public:
    Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    virtual ~Dialog() = default;

    // The result that end() was given; `closed_result` when the window was closed otherwise
    // (its close button, Escape without a cancel button, the end of its owner).
    int run(const DialogArgs& args, int closed_result);
    bool is_open() const { return window_.hwnd() != nullptr; }
    Window& window() { return window_; }

protected:
    // Adds the controls and the layout to window(). A control that cannot be made ends the
    // dialog with the closed result before it is shown.
    virtual void build() = 0;
    // Puts the window where it belongs once its content is known; by default as the arguments
    // say (centred on the owner or the screen).
    virtual void place_window(const DialogArgs& args);
    // Once the dialog is visible: the place to give the focus.
    virtual void on_shown() {}
    // The window's close button; by default it ends the dialog with the closed result.
    virtual void on_close_button();

    void end(int result);
    // Return presses it wherever no control takes Return itself.
    void set_default_button(Button& button) { window_.set_default_button(&button); }
    // Escape presses it.
    void set_cancel_button(Button& button) { cancel_button_ = &button; }
    int closed_result() const { return closed_result_; }

private:
    Window window_;
    std::optional<int> result_;
    int closed_result_ = 0;
    Button* cancel_button_ = nullptr;
};

}  // namespace kairon::ui
