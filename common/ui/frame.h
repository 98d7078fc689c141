#pragma once

#include <functional>
#include <optional>

#include "ui/control.h"
#include "ui/theme.h"

namespace kairon::ui {

struct FrameArgs {
    std::optional<Color> background{};  // the container's when empty
    Insets inner_margin{};
};

// A plain container: a background and a layout inside an inner margin.
class Frame : public Control, public Container {
public:
    bool create(Container& parent, const FrameArgs& args = {});
    HWND container_hwnd() const override { return hwnd(); }
    void place(const Rect& bounds, int dpi) override;

    // A click on the frame itself, not on one of its controls (a row of a list, say).
    std::function<void()> on_click{};

protected:
    Size natural_size(int dpi) override;
    bool keeps_measure() const override { return false; }
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool create_frame(Container& parent, const wchar_t* class_name, const FrameArgs& args);
};

struct LabelledFrameArgs {
    std::wstring caption{};
    FontSpec font = theme().label.font;
    std::optional<Color> background{};
    Insets inner_margin{};
};

// A group box's edge at `bounds`: an etched border with the caption in its top edge; what it
// takes of its room on each side; and its width, at least that of the caption.
void paint_group_box(HDC dc, const Rect& bounds, const std::wstring& caption, HFONT font, Color background, int dpi);
Insets group_box_decoration(const std::wstring& caption, HFONT font, int dpi);
int group_box_caption_width(const std::wstring& caption, HFONT font, int dpi);

// A group box: an etched border with a caption in its top edge, drawn by the frame itself so
// that the controls inside stay its children.
class LabelledFrame : public Frame {
public:
    bool create(Container& parent, const LabelledFrameArgs& args);
    void set_caption(const std::wstring& caption);
    const std::wstring& caption() const { return caption_; }

protected:
    Size natural_size(int dpi) override;
    Rect content_area() const override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    Insets decoration(int dpi) const;
    void paint(HDC dc);
    std::wstring caption_;
};

}  // namespace kairon::ui
