// The rows of the rule list. One window draws every row itself; over the rule that the keyboard
// or the mouse works on lies one row of real controls, the live row, laid out as every row is.
// The live row follows that rule, and moves to another rule when a click lands on its drawn row
// or Tab leaves the row's last control, so that focus, typing and screen readers work as on a
// list of controls, while a list of a hundred rules opens, scrolls and changes as fast as one of
// two.
#pragma once

#include <windows.h>

#include <cstddef>

#include "rule_list_editor.h"
#include "ui/row_geometry.h"
#include "ui/scrolling_panel.h"
#include "ui/tab_edge.h"

namespace kairon {

class LiveRuleRow;

class RuleRows : public ui::ScrollingPanel, public ui::TabEdgeOwner {
public:
    bool create(ui::Container& parent, RuleListEditor& editor);

    // The rules and the selection as they are now, drawn from the editor's: the live row follows
    // its rule to its new place, or lets go of it when it is gone.
    void draw_rules();
    void scroll_to_end();

    void place(const ui::Rect& bounds, int dpi) override;
    void relayout() override;
    void on_descendant_focused(ui::Control& control) override;

    // For the live row: whether a rule lies that way (-1 up, +1 down), and the move of the live
    // row there with the focus on its first control (down) or its last (up).
    HWND list_window() const override { return hwnd(); }
    bool can_step(int direction) const override;
    void step(int direction) override;
    // The focus came into the list from another control of the window, on the row's first
    // control (down the tab order: the first rule) or its last (up: the last rule).
    void entered(int direction) override;
    // A click within the live row, on a control's room or between the controls.
    void press_live_row(POINT point);
    void select(std::size_t index);
    void remove(std::size_t index);
    // Whether the editor, which holds the selection, has the rule at `index` selected.
    bool is_selected(std::size_t index) const;
    // While the list itself puts the focus on a control of the live row.
    bool moves_focus() const override { return moving_focus_; }

protected:
    ui::Size natural_size(int dpi) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void scroll_by_bar(WPARAM wparam) override;
    void scroll_by_lines(int lines) override;

private:
    // The rows as they lie now, measured at `dpi`.
    ui::RowGeometry geometry(int dpi);
    void move_live_row(std::size_t index);
    void place_live_row();
    void scroll_to(std::size_t first_index);
    void bring_into_view(std::size_t index);
    void move_live_row_into_view(std::size_t index);
    void update_scroll_bar();
    void invalidate_row(std::size_t index);
    void paint(HDC dc, const RECT& client);
    void press(POINT point);

    RuleListEditor* editor_ = nullptr;
    LiveRuleRow* live_ = nullptr;
    std::size_t count_ = 0;
    std::size_t first_ = 0;
    ui::RowScrollBar scroll_bar_;
    bool moving_focus_ = false;
};

}  // namespace kairon
