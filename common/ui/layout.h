// Measuring and placing. Layout never creates windows; it only asks items for their size and
// tells them where to go. Margins, gaps and padding are pixels at 96 DPI, scaled by the DPI that
// the container passes down; measured sizes and bounds are device pixels in the coordinates of
// the window that holds the controls.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "ui/geometry.h"

namespace kairon::ui {

class LayoutItem {
public:
    virtual ~LayoutItem() = default;
    virtual Size measure(int dpi) = 0;
    virtual void place(const Rect& bounds, int dpi) = 0;
    // A hidden control takes no space.
    virtual bool takes_space() const { return true; }
};

// The layout that a container or a drawn group places its items by; set_layout hands it back
// as its own kind, for adding to it.
class LayoutHolder {
public:
    template <class Layout>
    Layout& set_layout(std::unique_ptr<Layout> layout) {
        Layout& reference = *layout;
        layout_ = std::move(layout);
        return reference;
    }
    LayoutItem* layout() const { return layout_.get(); }

protected:
    ~LayoutHolder() = default;
    std::unique_ptr<LayoutItem> layout_;
};

enum class Orientation { Horizontal, Vertical };

// Where an item sits in the space it is given on one axis; Fill stretches it.
enum class Alignment { Start, Center, End, Fill };

struct BoxItemOptions {
    Insets margin{};
    Alignment align = Alignment::Center;  // across the box
    int expand = 0;                       // share of the extra length along the box
};

// An item of a box or a grid with its place in it; nested boxes and grids are owned.
template <class Options>
struct LayoutEntry {
    LayoutItem* item;
    std::unique_ptr<LayoutItem> owned;
    Options options;
};

template <class Item, class Options>
Item& add_owned(std::vector<LayoutEntry<Options>>& entries, std::unique_ptr<Item> item, const Options& options) {
    Item& reference = *item;
    entries.push_back({&reference, std::move(item), options});
    return reference;
}

// A row or a column. Items keep their measured length along the box unless they expand, in
// which case they share the extra length, or give up length when the box is too short; when
// none expands, `justify` places the whole run of items in the extra length.
class Box : public LayoutItem {
public:
    explicit Box(Orientation orientation) : orientation_(orientation) {}

    Box& set_gap(int gap) { gap_ = gap; return *this; }
    Box& set_padding(const Insets& padding) { padding_ = padding; return *this; }
    Box& set_justify(Alignment justify) { justify_ = justify; return *this; }

    // The box refers to the item, which must outlive it (controls belong to their container).
    LayoutItem& add(LayoutItem& item, const BoxItemOptions& options = {});
    // The box owns the item (nested boxes and grids).
    template <class Item>
    Item& add(std::unique_ptr<Item> item, const BoxItemOptions& options = {}) {
        return add_owned(entries_, std::move(item), options);
    }
    std::size_t count() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    // Puts the item before the one at `index` (at the end when past it).
    LayoutItem& insert(std::size_t index, LayoutItem& item, const BoxItemOptions& options = {});
    // Takes the item out; false when the box does not hold it.
    bool remove(const LayoutItem& item);

    Size measure(int dpi) override;
    void place(const Rect& bounds, int dpi) override;

private:
    using Entry = LayoutEntry<BoxItemOptions>;
    Orientation orientation_;
    int gap_ = 0;
    Insets padding_;
    Alignment justify_ = Alignment::Start;
    std::vector<Entry> entries_;
};

std::unique_ptr<Box> vertical_box(int gap = 0);
std::unique_ptr<Box> horizontal_box(int gap = 0);

struct GridCell {
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
    Insets margin{};
    Alignment horizontal = Alignment::Center;  // Fill on both axes is "sticky on all sides"
    Alignment vertical = Alignment::Center;
};

// Rows and columns sized to their largest item; extra space goes to the rows and columns with a
// weight, in proportion to it, and a shortfall is taken from them the same way.
class Grid : public LayoutItem {
public:
    Grid& set_column_gap(int gap) { column_gap_ = gap; return *this; }
    Grid& set_row_gap(int gap) { row_gap_ = gap; return *this; }
    Grid& set_padding(const Insets& padding) { padding_ = padding; return *this; }
    Grid& set_column_weight(int column, int weight) { column_weights_[column] = weight; return *this; }
    Grid& set_row_weight(int row, int weight) { row_weights_[row] = weight; return *this; }
    // Columns that are never narrower than this, in pixels at 96 DPI.
    Grid& set_column_min_width(int column, int width) { column_min_widths_[column] = width; return *this; }

    LayoutItem& add(LayoutItem& item, const GridCell& cell);
    template <class Item>
    Item& add(std::unique_ptr<Item> item, const GridCell& cell) {
        return add_owned(entries_, std::move(item), cell);
    }
    void clear() { entries_.clear(); }

    Size measure(int dpi) override;
    void place(const Rect& bounds, int dpi) override;

private:
    using Entry = LayoutEntry<GridCell>;
    struct Tracks {
        std::vector<int> columns;
        std::vector<int> rows;
    };
    Tracks natural_tracks(int dpi);

    int column_gap_ = 0;
    int row_gap_ = 0;
    Insets padding_;
    std::map<int, int> column_weights_;
    std::map<int, int> row_weights_;
    std::map<int, int> column_min_widths_;
    std::vector<Entry> entries_;
};

// Where an item of a size sits in a span of a length, along one axis.
void align_in(int start, int length, int item_length, Alignment alignment, int& out_start,
              int& out_length);

}  // namespace kairon::ui
