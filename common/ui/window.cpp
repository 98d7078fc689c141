/*
 * Implements the top-level window: its creation, message handling, layout, focus and modal loop.
 * Messages enter through receive_message() and go to handle_message(), which answers some itself
 * and passes the rest to the routing for controls and then to the system. hwnd_ is null outside
 * the window's life, which turns most methods into no-ops and ends run_modal(). Sizes given by the
 * program are in 96 DPI units and are scaled on the way to the system, while positions are screen
 * pixels. LayoutBatch holds back layout and drawing while many controls are made.
 */
#include "ui/window.h"

#include <algorithm>
#include <utility>

#include "ui/button.h"
#include "ui/dpi.h"
#include "ui/message_loop.h"

namespace kairon::ui {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"KaironUiWindow";
// Names the window property that holds the control to focus again while the window is inactive.
constexpr wchar_t FOCUS_PROPERTY[] = L"KaironUiLastFocus";
// One setting for all windows of the program.
bool return_presses_focused_button = false;

// Follows the whole chain of owners, so a dialog of a dialog counts as owned by the first window
// too.
bool is_owned_by(HWND window, HWND owner) {
    for (HWND current = ::GetWindow(window, GW_OWNER); current; current = ::GetWindow(current, GW_OWNER)) {
        if (current == owner) return true;
    }
    return false;
}

}  // namespace

void set_return_presses_focused_button(bool on) { return_presses_focused_button = on; }

Window::~Window() {
    // Null if the window was destroyed earlier, so it is not destroyed twice.
    if (hwnd_) {
        release_input_grab();
        ::DestroyWindow(hwnd_);
    }
}

Window* window_from_hwnd(HWND hwnd) { return object_from<Window>(hwnd); }

DWORD Window::style() const {
    DWORD style = WS_CLIPCHILDREN | WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (args_.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    return style;
}

bool Window::create(const WindowArgs& args) {
    register_window_class<Window>(WINDOW_CLASS);
    // Stored before the window is made, because style() reads args_.resizable.
    args_ = args;
    lifetime_.renew();
    set_background(args.background);
    DWORD ex_style = WS_EX_CONTROLPARENT | (args.topmost ? WS_EX_TOPMOST : 0);
    HWND hwnd = ::CreateWindowExW(ex_style, WINDOW_CLASS, args.title.c_str(), style(), CW_USEDEFAULT,
                                  CW_USEDEFAULT, args.client_size.width, args.client_size.height,
                                  args.owner, nullptr, module_instance(), static_cast<WindowObject*>(this));
    if (!hwnd) return false;
    // The size passed at creation ignores DPI and frame; this sets the real one. It comes before
    // the placement, since centring depends on the outer size.
    set_client_size(args.client_size);
    switch (args.placement) {
        case Placement::Explicit: move_to(args.position); break;
        case Placement::CenterOnScreen: center_on(); break;
        case Placement::CenterOnOwner: center_on(args.owner); break;
    }
    return true;
}

void Window::window_attached(HWND hwnd) { hwnd_ = hwnd; }

void Window::window_detached(HWND hwnd) {
    ::RemovePropW(hwnd, FOCUS_PROPERTY);
    // This is what ends the loop in run_modal().
    hwnd_ = nullptr;
}

LRESULT Window::receive_message(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    return handle_message(message, wparam, lparam);
}

// A case that returns ends the message here; one that breaks goes on to route_message() and, if
// that declines, to DefWindowProcW. on_message sees only messages without a case of their own.
LRESULT Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            // Answered here because the system's default would destroy the window without asking
            // on_close.
            request_close();
            return 0;
        case WM_DESTROY:
            on_destroyed();
            return 0;
        case WM_SIZE:
            on_size(wparam);
            return 0;
        case WM_GETMINMAXINFO:
            limit_track_size(*reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_DPICHANGED:
            on_dpi_changed(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_ACTIVATE:
            // Once the focus is restored the default is skipped, as it would put the focus on the
            // window itself.
            if (on_activate(LOWORD(wparam))) return 0;
            break;
        // A command from one of the kit's own controls is not taken for a dialog key, even if its
        // id equals IDOK or IDCANCEL.
        case WM_COMMAND:
            // The dialog keys: IsDialogMessage sends IDOK for Return and IDCANCEL for Escape.
            if ((lparam == 0 || !Control::from_hwnd(reinterpret_cast<HWND>(lparam))) && on_dialog_key(LOWORD(wparam))) {
                return 0;
            }
            break;
        default:
            if (on_message) {
                if (const std::optional<LRESULT> taken = on_message(message, wparam, lparam)) return *taken;
            }
            break;
    }
    LRESULT result = 0;
    if (route_message(message, wparam, lparam, result)) return result;
    return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Window::on_destroyed() {
    // Enabled again before the window goes, so that activation returns to them.
    release_input_grab();
    lifetime_.end();
    if (on_destroy) {
        // A copy runs, so the function stays alive even if the callback replaces on_destroy.
        const std::function<void()> callback = on_destroy;
        callback();
    }
}

void Window::on_size(WPARAM kind) {
    // A minimized window has no useful client area to lay controls out in.
    if (kind == SIZE_MINIMIZED) return;
    relayout();
    if (on_resize) on_resize(client_size());
}

// Turns the client limits into outer sizes. Width and height count separately, and 0 leaves the
// system's limit: a least size of 400 x 0 at 144 DPI asks for 600 pixels plus the frame in width
// and nothing in height.
void Window::limit_track_size(MINMAXINFO& info) const {
    const int current_dpi = dpi();
    const auto ex_style = static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_EXSTYLE));
    auto outer = [&](Size client) { return window_size_for_client(scale(client, current_dpi), style(), ex_style, current_dpi); };
    const Size& least = args_.min_client_size;
    if (least.width > 0 || least.height > 0) {
        const Size minimum = outer(least);
        if (least.width > 0) info.ptMinTrackSize.x = minimum.width;
        if (least.height > 0) info.ptMinTrackSize.y = minimum.height;
    }
    const Size& most = args_.max_client_size;
    if (most.width > 0 || most.height > 0) {
        const Size maximum = outer(most);
        if (most.width > 0) info.ptMaxTrackSize.x = maximum.width;
        if (most.height > 0) info.ptMaxTrackSize.y = maximum.height;
    }
}

// Keyboard focus comes back to the control that had it, as in a dialog. True when it did.
bool Window::on_activate(WORD state) {
    if (state == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        // Only a control inside this window is remembered; otherwise the earlier one stays.
        if (focus && ::IsChild(hwnd_, focus)) ::SetPropW(hwnd_, FOCUS_PROPERTY, focus);
        return false;
    }
    auto focus = static_cast<HWND>(::GetPropW(hwnd_, FOCUS_PROPERTY));
    // The remembered control may have been destroyed meanwhile, or its handle may now belong to a
    // window elsewhere.
    if (!focus || !::IsWindow(focus) || !::IsChild(hwnd_, focus)) return false;
    ::SetFocus(focus);
    return true;
}

// Return and Escape where no control takes them; true when the command was one of them.
bool Window::on_dialog_key(WORD command) {
    // The first that applies wins: the focused button if the setting is on, the default button if
    // enabled, then on_return. A disabled default button therefore lets on_return run.
    if (command == IDOK) {
        // Where the program asks for it, Return presses the button that has the focus;
        // otherwise the default button or the window's own Return handling takes it.
        auto* focused = dynamic_cast<Button*>(Control::from_hwnd(::GetFocus()));
        if (return_presses_focused_button && focused && ::IsChild(hwnd_, focused->hwnd()) && focused->is_enabled()) {
            focused->click();
        } else if (default_button_ && default_button_->is_enabled()) {
            default_button_->click();
        } else if (on_return) {
            on_return();
        }
        // Taken even if nothing reacted, so the command goes no further.
        return true;
    }
    if (command == IDCANCEL) {
        if (on_escape) on_escape();
        return true;
    }
    return false;
}

// Takes the size that the system suggests, then tells every control the new DPI, nested ones
// included, and lays out last, when the controls can measure themselves for it.
void Window::on_dpi_changed(int new_dpi, const RECT& suggested) {
    ::SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ::EnumChildWindows(
        hwnd_,
        [](HWND child, LPARAM dpi) -> BOOL {
            if (Control* control = Control::from_hwnd(child)) control->on_dpi_changed(static_cast<int>(dpi));
            return TRUE;
        },
        new_dpi);
    relayout();
}

void Window::relayout() {
    // Only noted during a batch: five requests lead to one layout when the outermost batch ends.
    if (layout_batches_ > 0) {
        layout_pending_ = true;
        return;
    }
    if (!hwnd_ || ::IsIconic(hwnd_)) return;
    Container::relayout();
    // Not reached while postponed or minimized, so show() knows that a layout is still owed.
    laid_out_ = true;
}

Window::LayoutBatch::LayoutBatch(Window& window) : window_(window) {
    // Counts nested batches. The window object must outlive the batch, whose destructor uses it.
    ++window_.layout_batches_;
    // Only a shown window: WM_SETREDRAW also sets the window's visible flag when it turns
    // drawing on again.
    if (window_.hwnd_ && window_.is_visible()) {
        ::SendMessageW(window_.hwnd_, WM_SETREDRAW, FALSE, 0);
        // Remembered so that the destructor turns drawing on only if this batch turned it off.
        redraw_stopped_ = true;
    }
}

Window::LayoutBatch::~LayoutBatch() {
    // An inner batch leaves the count above 0 and goes no further; layout is left to the
    // outermost.
    if (--window_.layout_batches_ > 0) return;
    // The count is 0 by now, so relayout() really runs.
    if (std::exchange(window_.layout_pending_, false)) window_.relayout();
    window_.order_tab_stops();
    // The window may have been destroyed during the batch.
    if (redraw_stopped_ && window_.hwnd_) {
        ::SendMessageW(window_.hwnd_, WM_SETREDRAW, TRUE, 0);
        ::RedrawWindow(window_.hwnd_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void Window::show() {
    if (!hwnd_) return;
    // Before the first showing, so that the controls do not appear unplaced.
    if (!laid_out_) relayout();
    ::ShowWindow(hwnd_, SW_SHOW);
    ::UpdateWindow(hwnd_);
    HWND focus = ::GetFocus();
    // Steps in only if this window is active and no control has the focus yet, so a focus restored
    // by on_activate() or set by the program stays.
    if (args_.focus_first_control && ::GetActiveWindow() == hwnd_ && (!focus || focus == hwnd_)) {
        if (HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE)) ::SetFocus(first);
    }
}

void Window::hide() {
    if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
}

bool Window::is_visible() const { return hwnd_ && ::IsWindowVisible(hwnd_); }

int Window::dpi() const { return dpi_for_window(hwnd_); }

void Window::set_client_size(Size size) {
    if (!hwnd_) return;
    int current_dpi = dpi();
    // 400 x 300 at 120 DPI becomes a client area of 500 x 375 pixels, to which the frame is added.
    Size outer = window_size_for_client(scale(size, current_dpi), style(),
                                        static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_EXSTYLE)), current_dpi);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, outer.width, outer.height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The reverse of set_client_size(): back to 96 DPI units, without the frame.
Size Window::client_size() const {
    Size on_screen = device_client_size();
    int current_dpi = dpi();
    return {unscale(on_screen.width, current_dpi), unscale(on_screen.height, current_dpi)};
}

Point Window::client_origin_on_screen() const {
    POINT origin{0, 0};
    if (hwnd_) ::ClientToScreen(hwnd_, &origin);
    return {origin.x, origin.y};
}

Size Window::device_client_size() const {
    RECT client{};
    if (hwnd_) ::GetClientRect(hwnd_, &client);
    return {client.right - client.left, client.bottom - client.top};
}

Rect Window::frame_on_screen() const {
    RECT frame{};
    if (hwnd_) ::GetWindowRect(hwnd_, &frame);
    return {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

void Window::move_to(Point outer_top_left) {
    if (hwnd_) {
        ::SetWindowPos(hwnd_, nullptr, outer_top_left.x, outer_top_left.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Window::center_on(HWND other) {
    const Rect frame = frame_on_screen();
    RECT target{};
    // Without a usable other window, the primary screen is the target.
    if (!other || !::GetWindowRect(other, &target)) {
        move_to({std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - frame.width) / 2),
                 std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - frame.height) / 2)});
        return;
    }
    int left = static_cast<int>(target.left);
    int top = static_cast<int>(target.top);
    int width = static_cast<int>(target.right - target.left);
    int height = static_cast<int>(target.bottom - target.top);
    // With the other window at left 100 and 800 wide, a frame of 400 goes to 300; one of 1200
    // would go to -100 and is held at 0.
    move_to({std::max(0, left + (width - frame.width) / 2), std::max(0, top + (height - frame.height) / 2)});
}

void Window::set_topmost(bool topmost) {
    if (hwnd_) {
        ::SetWindowPos(hwnd_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

bool Window::is_topmost() const {
    // Read from the window itself, so it also reflects later calls of set_topmost().
    return hwnd_ && (::GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void Window::raise() {
    if (hwnd_) ::SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Destroys without asking on_close; request_close() is the way that asks.
void Window::close() {
    if (!hwnd_) return;
    release_input_grab();
    ::DestroyWindow(hwnd_);
}

void Window::request_close() {
    if (!hwnd_) return;
    if (on_close && !on_close()) return;
    // on_close may itself have closed the window; close() checks hwnd_ again.
    close();
}

void Window::take_input_grab() {
    struct Search {
        HWND self;
        std::vector<HWND>* found;
    } search{hwnd_, &grabbed_windows_};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            // Windows that are already disabled are left out, so that releasing this grab does not
            // enable what an outer modal window has disabled. Windows owned by this one stay
            // usable.
            if (candidate != search->self && ::IsWindowVisible(candidate) &&
                ::IsWindowEnabled(candidate) && !is_owned_by(candidate, search->self)) {
                search->found->push_back(candidate);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (HWND window : grabbed_windows_) ::EnableWindow(window, FALSE);
}

void Window::release_input_grab() {
    // The list is emptied before any window is enabled, so a repeated or nested call finds nothing
    // to do. That lets close(), on_destroyed() and run_modal() each call this.
    auto windows = std::move(grabbed_windows_);
    grabbed_windows_.clear();
    for (HWND window : windows) {
        // A grabbed window may have been destroyed in the meantime.
        if (::IsWindow(window)) ::EnableWindow(window, TRUE);
    }
}

void Window::run_modal() {
    if (!hwnd_) return;
    take_input_grab();
    modal_ = true;
    if (!is_visible()) show();
    bool quit = false;
    int exit_code = 0;
    MSG message{};
    // Checked after each message, so this object must still exist when a callback closes the
    // window.
    while (hwnd_) {
        BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
        if (result == 0) {
            quit = true;
            exit_code = static_cast<int>(message.wParam);
            break;
        }
        // GetMessageW failed; the loop ends without passing on a quit.
        if (result == -1) break;
        dispatch_message(message);
    }
    modal_ = false;
    // Needed where the loop ended with the window still open; after a normal close the list is
    // already empty.
    release_input_grab();
    // The outer loop must see the quit too.
    if (quit) ::PostQuitMessage(exit_code);
}

bool build_controls(Window& window, const std::function<void()>& fill) {
    // Lives outside the try, so the layout and drawing are made up for on failure too. Controls
    // made before the failure stay, and exceptions of other types pass through to the caller.
    Window::LayoutBatch batch(window);
    try {
        fill();
        return true;
    } catch (const ControlNotCreated&) {
        return false;
    }
}

}  // namespace kairon::ui
