/*
 * Ties window handles to Control objects and lets a Container own them, lay them out, colour them
 * and pass on their notifications. System classes are created first, then attached and subclassed,
 * while the kit's own classes receive the object as a creation parameter. Messages then run
 * through receive_message, handle_message and default_handling. A change of text, font or
 * visibility asks the top-level window for a new layout, which measures and places the controls
 * again. On the way out the object is detached before its window is destroyed, and controls taken
 * from a living container are kept until the event loop is back at the top.
 */
#include "ui/control.h"

#include <algorithm>
#include <climits>

#include "ui/common_controls.h"
#include "ui/dpi.h"
#include "ui/message_loop.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace kairon::ui {
namespace {

constexpr UINT_PTR SUBCLASS_ID = 0x4B55;

// Child ids stay clear of IDOK and IDCANCEL, which the dialog keys send to the top-level window.
HMENU next_child_id() {
    // Ids run from 1000 to 65534 and then start over, so they may repeat in a long session. That
    // does no harm to route_message, which finds a control by its window handle and not by its id.
    static WORD next = 1000;
    WORD id = next++;
    if (next == 0xFFFF) next = 1000;
    return reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id));
}

}  // namespace

Control::~Control() { destroy(); }

Control* Control::from_hwnd(HWND hwnd) { return object_from<Control>(hwnd); }

void Control::destroy() {
    if (!hwnd_) return;
    // A copy, as detach() clears hwnd_ before the window is destroyed.
    HWND hwnd = hwnd_;
    // Nothing of this object may run while the window goes, as it may be half destroyed.
    detach();
    ::DestroyWindow(hwnd);
}

void Control::attach(HWND hwnd) {
    hwnd_ = hwnd;
    // A new window starts with no size, so the first place() must go through even if its bounds
    // equal those of an earlier window.
    placed_.reset();
    attach_object(hwnd, this);
}

void Control::detach() {
    // Both destroy() and the end of the window lead here; whichever comes second finds no handle
    // and does nothing.
    if (!hwnd_) return;
    detach_object(hwnd_);
    if (subclassed_) common_controls().remove_window_subclass(hwnd_, &Control::subclass_procedure, SUBCLASS_ID);
    subclassed_ = false;
    hwnd_ = nullptr;
}

bool Control::create_system_control(Container& parent, const wchar_t* class_name,
                                    const std::wstring& text, DWORD style, DWORD ex_style,
                                    const FontSpec& font) {
    init_common_controls();
    parent_ = &parent;
    font_ = font;
    HWND hwnd = ::CreateWindowExW(ex_style, class_name, text.c_str(), style | WS_CHILD | WS_VISIBLE,
                                  0, 0, 0, 0, parent.container_hwnd(), next_child_id(),
                                  module_instance(), nullptr);
    if (!hwnd) return false;
    // The handle is set before the subclass goes in, since messages may reach handle_message from
    // then on and default_handling needs hwnd_.
    attach(hwnd);
    const auto subclass = common_controls().set_window_subclass;
    subclassed_ = subclass && subclass(hwnd, &Control::subclass_procedure, SUBCLASS_ID,
                                       reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    apply_font(false);  // drawn when it is first shown
    return true;
}

bool Control::create_own_control(Container& parent, const wchar_t* class_name, DWORD style,
                                 DWORD ex_style, const FontSpec& font) {
    init_common_controls();
    register_window_class<Control>(class_name);
    parent_ = &parent;
    font_ = font;
    // The cast settles which base the untyped creation parameter points to: whoever reads it back
    // must take it as a WindowObject, as a void pointer carries no type to adjust by.
    HWND hwnd = ::CreateWindowExW(ex_style, class_name, L"", style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  parent.container_hwnd(), next_child_id(), module_instance(),
                                  static_cast<WindowObject*>(this));
    if (!hwnd) return false;
    apply_font(false);  // drawn when it is first shown
    return true;
}

LRESULT CALLBACK Control::subclass_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                             UINT_PTR, DWORD_PTR data) {
    auto* control = reinterpret_cast<Control*>(data);
    // The last message of a window, also when its parent took it down. The default handling runs
    // while the subclass is still in place; only then does the object drop the handle, so later
    // calls find it null and do nothing.
    if (message == WM_NCDESTROY) {
        LRESULT result = common_controls().def_subclass_proc(hwnd, message, wparam, lparam);
        if (control->hwnd_ == hwnd) control->detach();
        return result;
    }
    return control->receive_message(hwnd, message, wparam, lparam);
}

LRESULT Control::receive_message(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    // Told before handle_message, so an override that swallows the message cannot hide the focus
    // change from the containers above.
    if (message == WM_SETFOCUS) tell_ancestors_of_focus();
    return handle_message(message, wparam, lparam);
}

LRESULT Control::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    return default_handling(message, wparam, lparam);
}

LRESULT Control::default_handling(UINT message, WPARAM wparam, LPARAM lparam) {
    // A subclassed window goes on to the procedure of its system class, which does the real work
    // of a button or an entry; DefWindowProcW alone would leave it dead.
    if (subclassed_) return common_controls().def_subclass_proc(hwnd_, message, wparam, lparam);
    return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

std::wstring Control::text() const {
    if (!hwnd_) return {};
    int length = ::GetWindowTextLengthW(hwnd_);
    // One more character than the length, for the terminating null: a text of 5 gets a buffer of 6
    // and is cut back to the 5 copied. The reported length may exceed the real one, so the copied
    // count decides, and a failure gives an empty text.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int copied = ::GetWindowTextW(hwnd_, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

void Control::set_text(const std::wstring& text) {
    // An equal text ends here, which spares a repaint and a layout of the whole window.
    if (!hwnd_ || text == this->text()) return;
    ::SetWindowTextW(hwnd_, text.c_str());
    forget_measure();
    request_layout();
}

void Control::set_font(const FontSpec& font) {
    font_ = font;
    forget_measure();
    apply_font();
    request_layout();
}

void Control::apply_font(bool redraw) {
    if (hwnd_) ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(current_font()), redraw ? TRUE : FALSE);
}

void Control::on_dpi_changed(int) {
    // The cached size belongs to the old DPI. No layout is requested here, unlike in set_font, so
    // the caller has to see to it.
    forget_measure();
    apply_font();
}

void Control::set_visible(bool visible) {
    if (!hwnd_ || visible == is_visible()) return;
    ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
    request_layout();
}

bool Control::is_visible() const {
    // Reads the control's own flag and not IsWindowVisible, which also asks the parents. Otherwise
    // a control in a hidden page would count as hidden, and set_visible(false) on it would do
    // nothing.
    return hwnd_ && (::GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::set_enabled(bool enabled) {
    if (hwnd_) ::EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

bool Control::is_enabled() const { return hwnd_ && ::IsWindowEnabled(hwnd_); }

void Control::tell_ancestors_of_focus() {
    if (parent_) parent_->on_descendant_focused(*this);
}

void Control::focus() {
    if (hwnd_) ::SetFocus(hwnd_);
}

void Control::set_fixed_size(int width, int height) {
    // Pixels at 96 DPI, scaled in measure(); 0 leaves that side at its natural size. The new size
    // shows only after the next layout, which is not requested here.
    fixed_size_ = {width, height};
    forget_measure();
}

int Control::dpi() const { return dpi_for_window(hwnd_); }

void Control::request_layout() {
    if (!hwnd_) return;
    // The whole top-level window is laid out, as one control's new size can move others far
    // outside its own container.
    if (Window* window = window_from_hwnd(::GetAncestor(hwnd_, GA_ROOT))) window->relayout();
}

Size Control::measure(int dpi) {
    // One size is kept, for one DPI; asking for another DPI measures anew and replaces it.
    // Whatever changes the natural size must call forget_measure() or the old size is returned
    // here.
    if (keeps_measure() && measured_ && measured_->dpi == dpi) return measured_->size;
    Size size = natural_size(dpi);
    // A fixed width of 100 at 144 DPI becomes 150, whatever the text needs.
    if (fixed_size_.width > 0) size.width = scale(fixed_size_.width, dpi);
    if (fixed_size_.height > 0) size.height = scale(fixed_size_.height, dpi);
    if (keeps_measure()) measured_ = Measured{dpi, size};
    return size;
}

void Control::place(const Rect& bounds, int) {
    if (!hwnd_) return;
    // A layout places everything again after any change; most windows stay where they are.
    if (placed_ && *placed_ == bounds) return;
    // These are the bounds last asked for, not read from the window: if it is moved by other
    // means, placing it at the same bounds again does not bring it back.
    placed_ = bounds;
    // No copying of the old pixels: when rows trade places, each would take a copy of what the
    // other had already painted over.
    ::SetWindowPos(hwnd_, nullptr, bounds.x, bounds.y, bounds.width, bounds.height,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

HFONT Control::current_font() const { return font_for(font_, dpi()); }

HFONT Control::current_font(int dpi) const { return font_for(font_, dpi); }

Size Control::text_extent(std::wstring_view text, int dpi, int wrap_width) const {
    return measure_text(current_font(dpi), text, wrap_width);
}

int Control::characters_width(int characters, int dpi) const {
    return characters * digit_width(current_font(dpi));
}

Container::~Container() {
    // The layout goes before the controls it arranges.
    layout_.reset();
    // Last made first, so that no control outlives one it was placed after.
    while (!owned_.empty()) owned_.pop_back();
}

void Container::remove(Control& control) {
    const auto found = std::find_if(owned_.begin(), owned_.end(), [&](const auto& owned) { return owned.get() == &control; });
    if (found == owned_.end()) return;
    // The window goes at once, but the object is handed on to be released later, since the call
    // may come from one of its own handlers. The slot left empty by the move is then erased.
    control.destroy();
    release_at_top_level(std::shared_ptr<Control>(std::move(*found)));
    owned_.erase(found);
}

// Makes the sibling order of the windows, which the Tab key follows, match what the eye reads:
// line by line, and left to right within a line. It works on the present screen rectangles, so the
// layout must have placed the controls before.
void Container::order_tab_stops(bool deep) {
    if (keeps_tab_order()) return;
    struct Placed {
        Control* control;
        RECT rect;
        bool shown;
    };
    std::vector<Placed> placed;
    for (const auto& control : owned_) {
        RECT rect{};
        if (!control->hwnd() || !::GetWindowRect(control->hwnd(), &rect)) continue;
        // Its own flag: during a build the window stops drawing, which hides it and all in it.
        const bool shown = (::GetWindowLongW(control->hwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
        placed.push_back({control.get(), rect, shown});
    }
    // Lines first, from the top: an item that starts below the middle of the line so far opens
    // a new line; then left to right within each line.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.rect.top < b.rect.top; });
    std::vector<int> line_of(placed.size(), 0);
    LONG line_middle = LONG_MIN;
    int line = -1;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].rect.top >= line_middle) {
            ++line;
            line_middle = (placed[i].rect.top + placed[i].rect.bottom) / 2;
        }
        line_of[i] = line;
    }
    // Indexes are sorted rather than the items, so that line_of still matches placed while
    // comparing.
    std::vector<std::size_t> order(placed.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Of two controls in one place (a tab control's pages), the one shown comes first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (line_of[a] != line_of[b]) return line_of[a] < line_of[b];
        if (placed[a].rect.left != placed[b].rect.left) return placed[a].rect.left < placed[b].rect.left;
        return placed[a].shown && !placed[b].shown;
    });
    HWND previous = nullptr;
    for (const std::size_t index : order) {
        const Placed& item = placed[index];
        // Most builds make their controls in the order they are shown: move only what is not.
        const HWND expected_here = previous ? ::GetWindow(previous, GW_HWNDNEXT) : ::GetWindow(item.control->hwnd(), GW_HWNDFIRST);
        if (expected_here != item.control->hwnd()) {
            ::SetWindowPos(item.control->hwnd(), previous ? previous : HWND_TOP, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        }
        previous = item.control->hwnd();
        if (!deep) continue;
        // An inner container orders its own children, unless its keeps_tab_order() says to leave
        // them.
        if (auto* inner = dynamic_cast<Container*>(item.control)) inner->order_tab_stops();
    }
}

void Container::on_descendant_focused(Control& control) {
    // Passes the news up to the outermost container. An override that still wants those above to
    // hear of it has to call this one.
    if (parent_container_) parent_container_->on_descendant_focused(control);
}

void Container::clear() {
    layout_.reset();
    // The windows go now; the objects stay until the event loop is back at the top, since the
    // call may come from a handler of one of them.
    for (auto control = owned_.rbegin(); control != owned_.rend(); ++control) (*control)->destroy();
    release_at_top_level(std::make_shared<std::vector<std::unique_ptr<Control>>>(std::move(owned_)));
    owned_.clear();
}

void Container::set_background(std::optional<Color> background) {
    background_ = background;
    if (HWND hwnd = container_hwnd()) ::InvalidateRect(hwnd, nullptr, TRUE);
}

Color Container::background() const {
    // The nearest container with a colour of its own decides, then the theme, then the system's
    // button face. A colour set on an outer container thus also holds for inner ones that have
    // none.
    if (background_) return *background_;
    if (parent_container_) return parent_container_->background();
    if (theme().window_background) return *theme().window_background;
    return system_color(COLOR_BTNFACE);
}

int Container::container_dpi() const { return dpi_for_window(container_hwnd()); }

Rect Container::content_area() const {
    RECT client{};
    if (HWND hwnd = container_hwnd()) ::GetClientRect(hwnd, &client);
    return {0, 0, client.right - client.left, client.bottom - client.top};
}

Size Container::measure_content(int dpi) {
    Size size = layout_ ? layout_->measure(dpi) : Size{};
    // A content of 200 by 100 with a margin of 10 on every side gives 230 by 130 at 144 DPI, where
    // the margin is 15. relayout() takes the same margin off again before placing.
    Insets margin = scale(inner_margin_, dpi);
    return {size.width + margin.horizontal(), size.height + margin.vertical()};
}

void Container::relayout() {
    if (!layout_ || !container_hwnd()) return;
    int dpi = container_dpi();
    layout_->place(deflate(content_area(), scale(inner_margin_, dpi)), dpi);
}

void Container::paint_background(HDC dc) {
    RECT client{};
    ::GetClientRect(container_hwnd(), &client);
    ::FillRect(dc, &client, brush_for(background()));
}

// Answers the messages that children send to their parent, and the painting of the background. On
// false, result is left untouched and the caller has to handle the message itself.
bool Container::route_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    switch (message) {
        case WM_COMMAND:
            // Menus and accelerators send no window handle, so their commands are left to the
            // caller.
            if (lparam) {
                if (Control* control = Control::from_hwnd(reinterpret_cast<HWND>(lparam))) {
                    control->on_command(HIWORD(wparam));
                    result = 0;
                    return true;
                }
            }
            return false;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            if (Control* control = Control::from_hwnd(header->hwndFrom)) {
                result = control->on_notify(*header);
                return true;
            }
            return false;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX: {
            auto dc = reinterpret_cast<HDC>(wparam);
            Control* control = Control::from_hwnd(reinterpret_cast<HWND>(lparam));
            // The control is asked first. Without a brush from it, statics and buttons take the
            // container's colour, while editable entries and list boxes fall through to the
            // system's colours.
            HBRUSH brush = control ? control->on_color(dc, background()) : nullptr;
            if (!brush && (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN)) {
                // Statics, check boxes and read-only entries sit on the container's background.
                Color back = background();
                ::SetBkColor(dc, back.colorref());
                brush = brush_for(back);
            }
            if (!brush) return false;
            result = reinterpret_cast<LRESULT>(brush);
            return true;
        }
        case WM_ERASEBKGND:
            paint_background(reinterpret_cast<HDC>(wparam));
            // Nonzero tells the system that the background is done, so it does not erase it again.
            result = 1;
            return true;
        // Themed controls ask their parent in this way to draw what shows through behind them,
        // into their own device context.
        case WM_PRINTCLIENT:
            paint_background(reinterpret_cast<HDC>(wparam));
            result = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace kairon::ui
