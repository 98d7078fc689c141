// A list of many items of equal height that makes only as many rows as the view shows: each row
// shows the item its place stands for, and scrolling shows other items in the same rows. A list
// of a hundred items opens, scrolls and changes as fast as one of ten.
#pragma once

#include <functional>
#include <vector>

#include "ui/control.h"
#include "ui/frame.h"
#include "ui/row_geometry.h"
#include "ui/scrolling_panel.h"

namespace kairon::ui {

struct VirtualRowsArgs {
    // Fills a new row: its controls and layout.
    std::function<void(Frame& row, std::size_t slot)> make_row{};
    // Makes the row show the item.
    std::function<void(Frame& row, std::size_t slot, std::size_t index)> show_item{};
    // The row shows no item any more (there are fewer items than rows): it must let go of the
    // item it showed, which may be gone.
    std::function<void(Frame& row, std::size_t slot)> hide_item{};
    Insets row_margin{};  // around each row, pixels at 96 DPI
    Insets row_padding{};  // the row's inner margin
};

class VirtualRows : public ScrollingPanel {
public:
    bool create(Container& parent, const VirtualRowsArgs& args);

    // The number of items; every row shows its item again.
    void set_count(std::size_t count);
    std::size_t count() const { return count_; }
    // Shows every row's item again (after the items themselves changed).
    void refresh();

    // The item in the first row.
    std::size_t first_index() const { return first_; }
    void scroll_to(std::size_t first_index);
    void scroll_to_end();
    // Scrolls as little as needed for the item to be in a row.
    void bring_into_view(std::size_t index);
    // The rows that show items (the others are hidden).
    std::size_t shown_rows() const;
    // A row by the slot it was made for, from the top.
    Frame& row(std::size_t slot) { return *rows_.at(slot); }

    void place(const Rect& bounds, int dpi) override;
    void relayout() override;

protected:
    Size natural_size(int dpi) override;
    void scroll_by_bar(WPARAM wparam) override;
    void scroll_by_lines(int lines) override;

private:
    // The rows as they lie now, measured at `dpi`.
    RowGeometry geometry(int dpi);
    // False when fewer rows could be made.
    bool ensure_rows(std::size_t wanted);
    bool add_row();
    void show_rows();
    void update_scroll_bar();

    VirtualRowsArgs args_;
    std::vector<Frame*> rows_;  // by slot, from the top
    RowScrollBar scroll_bar_;
    std::size_t count_ = 0;
    std::size_t first_ = 0;
};

}  // namespace kairon::ui
