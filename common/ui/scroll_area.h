#pragma once

#include <optional>

#include "ui/control.h"
#include "ui/frame.h"
#include "ui/scrolling_panel.h"

namespace kairon::ui {

struct ScrollAreaArgs {
    std::optional<Color> background{};
    Insets inner_margin{};  // of the content
};

// A view on a content frame that is as wide as the view and as tall as its layout; a vertical
// scroll bar and the mouse wheel move it.
class ScrollArea : public ScrollingPanel {
public:
    bool create(Container& parent, const ScrollAreaArgs& args = {});

    // Where the controls and their layout go.
    Frame& content() { return *content_; }
    // Device pixels from the top of the content.
    int scroll_offset() const { return offset_; }
    void scroll_to(int offset);
    void scroll_to_end();

    void place(const Rect& bounds, int dpi) override;
    void relayout() override;
    // Scrolls as little as needed for the control, somewhere in the content, to be in view.
    void bring_into_view(const Control& control);
    void on_descendant_focused(Control& control) override;

protected:
    Size natural_size(int dpi) override;
    void scroll_by_bar(WPARAM wparam) override;
    void scroll_by_lines(int lines) override;

private:
    int content_height() const;
    int view_height() const;
    void update_scroll_bar();
    Frame* content_ = nullptr;
    int offset_ = 0;
};

}  // namespace kairon::ui
