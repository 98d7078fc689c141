// The two halves of every widget: a Control is one child window that a layout can measure and
// place; a Container is a window that holds controls and lays them out in its client area.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/color.h"
#include "ui/font.h"
#include "ui/geometry.h"
#include "ui/hwnd_object.h"
#include "ui/layout.h"

namespace kairon::ui {

class Container;
class Window;

// The system refused a control's window (its container has none, no handles are left):
// Container::add throws it, and the build that asked for the control stops where a boundary
// catches it (build_controls, a dialog's build, a page of tabs, a row of a list).
class ControlNotCreated : public std::runtime_error {
public:
    ControlNotCreated() : std::runtime_error("a control's window could not be created") {}
};

class Control : public LayoutItem, public WindowObject {
public:
    Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    ~Control() override;

    HWND hwnd() const { return hwnd_; }
    Container* parent() const { return parent_; }
    // The kit's object behind a child window, or null.
    static Control* from_hwnd(HWND hwnd);

    virtual std::wstring text() const;
    virtual void set_text(const std::wstring& text);
    const FontSpec& font() const { return font_; }
    void set_font(const FontSpec& font);
    void set_visible(bool visible);
    bool is_visible() const;
    void set_enabled(bool enabled);
    bool is_enabled() const;
    void focus();
    // Overrides the measured width or height (pixels at 96 DPI); 0 keeps the measured one.
    void set_fixed_size(int width, int height);
    void destroy();
    int dpi() const;
    // Lays the whole top-level window out again, after a change of text, font or visibility.
    void request_layout();

    Size measure(int dpi) override;
    void place(const Rect& bounds, int dpi) override;
    bool takes_space() const override { return hwnd_ && is_visible(); }

protected:
    virtual Size natural_size(int dpi) = 0;
    // Whether the natural size depends only on the control's own text, font and fixed size, so
    // that it is measured once and kept until one of them changes. Containers measure their
    // content anew every time.
    virtual bool keeps_measure() const { return true; }
    void forget_measure() { measured_.reset(); }
    // Every message of the window: the subclass of a system control or the procedure of one of
    // the kit's own classes. The default hands it on.
    virtual LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT default_handling(UINT message, WPARAM wparam, LPARAM lparam);

    // Notifications that the control sends to its parent, which hands them back here.
    virtual void on_command(WORD /*code*/) {}
    virtual LRESULT on_notify(const NMHDR& /*header*/) { return 0; }
    // WM_CTLCOLOR*: a brush to paint the background with, or null for the default.
    virtual HBRUSH on_color(HDC /*dc*/, Color /*parent_background*/) { return nullptr; }
    virtual void on_dpi_changed(int dpi);

    // A child window of a system class (BUTTON, EDIT...), subclassed.
    bool create_system_control(Container& parent, const wchar_t* class_name, const std::wstring& text,
                               DWORD style, DWORD ex_style, const FontSpec& font);
    // A child window of one of the kit's own classes, attached to this object at WM_NCCREATE.
    bool create_own_control(Container& parent, const wchar_t* class_name, DWORD style, DWORD ex_style,
                            const FontSpec& font);
    HFONT current_font() const;
    HFONT current_font(int dpi) const;
    Size text_extent(std::wstring_view text, int dpi, int wrap_width = 0) const;
    int characters_width(int characters, int dpi) const;

private:
    friend class Container;
    friend class Window;
    static LRESULT CALLBACK subclass_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                               UINT_PTR id, DWORD_PTR data);
    LRESULT receive_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) final;
    void window_attached(HWND hwnd) final { attach(hwnd); }
    void window_detached(HWND) final { detach(); }
    void attach(HWND hwnd);
    void detach();
    void apply_font(bool redraw = true);
    void tell_ancestors_of_focus();

    HWND hwnd_ = nullptr;
    Container* parent_ = nullptr;
    FontSpec font_;
    bool subclassed_ = false;
    Size fixed_size_;
    struct Measured {
        int dpi;
        Size size;
    };
    std::optional<Measured> measured_;
    std::optional<Rect> placed_;  // where the last place() put the window
};

class Container : private LayoutHolder {
public:
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    virtual ~Container();

    virtual HWND container_hwnd() const = 0;

    // Makes a control in this container; the container owns it until clear() or its own end.
    // A control whose window the system refuses is not added: ControlNotCreated is thrown, so
    // that a control that was added always has had its window.
    template <class T, class... Args>
    T& add(Args&&... args) {
        auto control = std::make_unique<T>();
        if (!control->create(*this, std::forward<Args>(args)...)) throw ControlNotCreated();
        T& reference = *control;
        owned_.push_back(std::move(control));
        return reference;
    }
    // Destroys the windows of every control that add() made, and the layout, which refers to
    // them; the objects themselves are released once the event loop is back at its top.
    void clear();
    // The same for one control (a row of a list): the caller takes it out of the layout first.
    void remove(Control& control);
    // Orders the tab stops of this container (and of every container in it, when `deep`) as
    // they are placed on screen: top to bottom, and left to right within a line.
    void order_tab_stops(bool deep = true);
    // A control inside this container, at any depth, has taken the keyboard focus.
    virtual void on_descendant_focused(Control& control);
    std::size_t owned_count() const { return owned_.size(); }

    using LayoutHolder::layout;
    using LayoutHolder::set_layout;

    // Space between the container's edge and its layout, in pixels at 96 DPI.
    void set_inner_margin(const Insets& margin) { inner_margin_ = margin; }
    const Insets& inner_margin() const { return inner_margin_; }

    void set_background(std::optional<Color> background);
    // Its own background, or the one of the container it lies in.
    Color background() const;
    Container* parent_container() const { return parent_container_; }

    // Places the layout in the client area less the inner margin.
    virtual void relayout();
    int container_dpi() const;

protected:
    // A container whose controls are made in the order of their tab stops, which order_tab_stops
    // then leaves as it is (a control may have to stay just before another, whatever their places).
    virtual bool keeps_tab_order() const { return false; }
    // The layout's measured size plus the inner margin, in device pixels.
    Size measure_content(int dpi);
    // The part of the client area that belongs to the layout, before the inner margin.
    virtual Rect content_area() const;
    // Handles what children send to their parent and the painting of the background; true when
    // `result` is the answer.
    bool route_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
    void set_parent_container(Container* parent) { parent_container_ = parent; }
    void paint_background(HDC dc);

private:
    std::vector<std::unique_ptr<Control>> owned_;
    Insets inner_margin_;
    std::optional<Color> background_;
    Container* parent_container_ = nullptr;
};

}  // namespace kairon::ui
