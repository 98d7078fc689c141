// A top-level window that holds controls.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/hwnd_object.h"
#include "ui/lifetime.h"

namespace kairon::ui {

class Button;

enum class Placement { Explicit, CenterOnScreen, CenterOnOwner };

struct WindowArgs {
    std::wstring title{};
    Size client_size{400, 300};  // pixels at 96 DPI
    bool resizable = false;
    Size min_client_size{};        // 0 on an axis: no limit
    Size max_client_size{};
    Placement placement = Placement::CenterOnScreen;
    Point position{};              // screen pixels, the outer top-left corner, with Explicit
    HWND owner = nullptr;        // stays above its owner and is destroyed with it
    bool topmost = false;
    std::optional<Color> background{};
    // Whether showing the window gives the keyboard focus to its first control. A window that
    // appears by itself while the person types elsewhere leaves it off, so that a key meant for
    // another program presses none of its buttons.
    bool focus_first_control = true;
};

class Window : public Container, public WindowObject {
public:
    // While one exists, the window neither lays itself out nor paints: a build of many controls
    // is laid out and drawn once, when the last batch ends.
    class LayoutBatch {
    public:
        explicit LayoutBatch(Window& window);
        LayoutBatch(const LayoutBatch&) = delete;
        LayoutBatch& operator=(const LayoutBatch&) = delete;
        ~LayoutBatch();

    private:
        Window& window_;
        bool redraw_stopped_ = false;
    };

    Window() = default;
    ~Window() override;

    // False when the system refused the window.
    bool create(const WindowArgs& args);
    HWND hwnd() const { return hwnd_; }
    HWND container_hwnd() const override { return hwnd_; }
    void show();
    void hide();
    bool is_visible() const;

    // Client size in pixels at 96 DPI.
    void set_client_size(Size size);
    Size client_size() const;
    // Screen pixels, for placing one window relative to another.
    Point client_origin_on_screen() const;
    Rect frame_on_screen() const;
    void move_to(Point outer_top_left);
    // Centred on `other`, or on the screen when there is none.
    void center_on(HWND other = nullptr);

    void set_topmost(bool topmost);
    bool is_topmost() const;
    void raise();
    int dpi() const;

    // Destroys the window now, whatever the close handler would say.
    void close();
    // What the close button does: asks `on_close`, then destroys the window.
    void request_close();

    // Disables every other enabled, visible top-level window of the thread, runs the messages
    // until this window is destroyed (its owner's end destroys it too), then enables them again.
    void run_modal();
    bool is_modal() const { return modal_; }

    // Ends when the window is destroyed, and with this object: a callback that may come later
    // guards itself with it.
    const Lifetime& lifetime() const { return lifetime_; }

    // Return pressed where no control takes it: clicks the default button if there is one,
    // else calls on_return. Escape calls on_escape.
    void set_default_button(Button* button) { default_button_ = button; }

    void relayout() override;

    // False keeps the window open.
    std::function<bool()> on_close{};
    std::function<void()> on_return{};
    std::function<void()> on_escape{};
    std::function<void(Size)> on_resize{};  // client size in pixels at 96 DPI
    // The window is being destroyed; its controls are still there.
    std::function<void()> on_destroy{};
    // A message that the window does not handle itself (WM_ENDSESSION, a registered message):
    // the result when the callback took it, nothing to leave it to the default handling.
    std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)> on_message{};

private:
    LRESULT receive_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
    void window_attached(HWND hwnd) override;
    void window_detached(HWND hwnd) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void on_destroyed();
    void on_size(WPARAM kind);
    void limit_track_size(MINMAXINFO& info) const;
    void on_dpi_changed(int dpi, const RECT& suggested);
    bool on_activate(WORD state);
    bool on_dialog_key(WORD command);
    void take_input_grab();
    void release_input_grab();
    Size device_client_size() const;
    DWORD style() const;

    HWND hwnd_ = nullptr;
    WindowArgs args_;
    bool modal_ = false;
    int layout_batches_ = 0;
    bool layout_pending_ = false;
    bool laid_out_ = false;
    std::vector<HWND> grabbed_windows_;
    Button* default_button_ = nullptr;
    Lifetime lifetime_;
};

// Runs `fill`, which adds controls to `window`, in one layout batch. A control that could not be
// made ends the build there: what was made stays, and the result is false.
bool build_controls(Window& window, const std::function<void()>& fill);

// The kit's window behind a top-level HWND, or null.
Window* window_from_hwnd(HWND hwnd);

// Whether Return presses the button that has the keyboard focus, in every window of the
// program; off, Return on a button goes to the window's own Return handling like anywhere.
void set_return_presses_focused_button(bool on);

}  // namespace kairon::ui
