// A frame that draws its fixed texts and group boxes itself. They take part in its layouts as
// controls do, yet have no window of their own: a page of many texts and cards costs one window
// and one painting, and real controls stay only where the user acts. The texts are the canvas's
// window text, a line each in the order they were made, which is what a screen reader reads of
// it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/frame.h"
#include "ui/sign_label.h"
#include "ui/theme.h"

namespace kairon::ui {

class Canvas;

class DrawnItem : public LayoutItem {
public:
    explicit DrawnItem(Canvas& canvas) : canvas_(canvas) {}
    void place(const Rect& bounds, int dpi) override;
    const Rect& bounds() const { return bounds_; }
    // Paints the item, within the group it lies in.
    void paint_clipped(HDC dc, int dpi);
    // The text a screen reader reads of the item; none for a mere border.
    virtual const std::wstring* text() const { return nullptr; }

protected:
    virtual void paint(HDC dc, int dpi) = 0;

    Canvas& canvas_;
    Rect bounds_;
    // The group the item lies in, which it does not draw past, as a window does not past its
    // parent.
    std::optional<Rect> clip_;
};

struct DrawnTextArgs {
    std::wstring text{};
    LabelStyle style = theme().label;
    int wrap_width = 0;  // pixels at 96 DPI; 0 keeps each line whole
};

// A static text, measured, padded and drawn as a Label is.
class DrawnText final : public DrawnItem {
public:
    DrawnText(Canvas& canvas, DrawnTextArgs args);
    void set_text(const std::wstring& text);
    void set_foreground(std::optional<Color> color);
    const std::wstring* text() const override { return &args_.text; }

    Size measure(int dpi) override;

protected:
    void paint(HDC dc, int dpi) override;

private:
    DrawnTextArgs args_;
};

struct DrawnGroupArgs {
    std::wstring caption{};
    FontSpec font = theme().label.font;
    Insets inner_margin{};
    int width = 0;  // a fixed width, pixels at 96 DPI; 0 keeps the measured one
};

// A group box: an etched border with its caption in the top edge, around a layout of drawn
// items and of the canvas's controls, drawn as a LabelledFrame is.
class DrawnGroup final : public DrawnItem, public LayoutHolder {
public:
    DrawnGroup(Canvas& canvas, DrawnGroupArgs args);
    const std::wstring* text() const override { return &args_.caption; }

    Size measure(int dpi) override;
    void place(const Rect& bounds, int dpi) override;

protected:
    void paint(HDC dc, int dpi) override;

private:
    Insets decoration(int dpi) const;

    DrawnGroupArgs args_;
};

// A sign beyond the basic plane (a shield), shaped and drawn as SignLabel draws it; read by
// nobody, as it only decorates.
class DrawnSign final : public DrawnItem {
public:
    DrawnSign(Canvas& canvas, SignLabelArgs args) : DrawnItem(canvas), args_(std::move(args)) {}
    Size measure(int dpi) override;

protected:
    void paint(HDC dc, int dpi) override;

private:
    SignLabelArgs args_;
    std::optional<std::pair<int, Size>> measured_;  // by DPI: the script engine is slow to ask
};

// Room of a fixed size that draws nothing (an empty frame with its inner margin, say).
class DrawnSpace final : public DrawnItem {
public:
    DrawnSpace(Canvas& canvas, const Insets& room) : DrawnItem(canvas), room_(room) {}
    Size measure(int dpi) override;

protected:
    void paint(HDC, int) override {}

private:
    Insets room_;
};

class Canvas : public Frame {
public:
    bool create(Container& parent, const FrameArgs& args = {});

    // Makes a drawn item of this canvas, which owns it until its own end.
    template <class Item, class... Args>
    Item& draw(Args&&... args) {
        auto item = std::make_unique<Item>(*this, std::forward<Args>(args)...);
        Item& reference = *item;
        drawn_.push_back(std::move(item));
        texts_changed();
        return reference;
    }
    DrawnText& draw_text(DrawnTextArgs args) { return draw<DrawnText>(std::move(args)); }

    // For the items: a part of the canvas to draw again, and a change of what they read.
    void invalidate(const Rect& rect);
    void texts_changed();
    void layout_changed();
    // While a group places its layout: what the items placed in it must not draw past.
    void enter_group(const Rect& bounds);
    void leave_group() { clips_.pop_back(); }
    std::optional<Rect> group_clip() const;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void paint(HDC dc, const RECT& dirty);

    std::vector<std::unique_ptr<DrawnItem>> drawn_;
    std::vector<Rect> clips_;
};

}  // namespace kairon::ui
