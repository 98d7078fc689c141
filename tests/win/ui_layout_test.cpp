/*
 * Checks to the pixel how boxes and grids measure and place their items. The box and grid tests
 * use items of a fixed size that record the rectangle they are given, so they need no window; the
 * last two tests lay out real windows and read back where the children ended up. Sizes are given
 * for 96 dpi, at which distances come out unscaled, and one test places at 192 to see them double.
 * The expected values are written as sums of the margins, gaps and sizes they come from.
 */
#include <gtest/gtest.h>

#include "ui/frame.h"
#include "ui/label.h"
#include "ui/layout.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

// A layout item of a fixed device size that remembers where it was put.
struct FixedItem : LayoutItem {
    explicit FixedItem(Size size_) : size(size_) {}
    // Ignores the dpi, so at 192 dpi only the distances that the layout itself adds can grow.
    Size measure(int) override { return size; }
    void place(const Rect& bounds, int) override { placed = bounds; }
    bool takes_space() const override { return shown; }
    Size size;
    // No layout here places an item at -1, so this value shows that place() was never called.
    Rect placed{-1, -1, -1, -1};
    // Set to false, it makes takes_space() take the item out of the layout.
    bool shown = true;
};

TEST(UiBoxLayout, VerticalBoxStacksWithGapMarginsAndPadding) {
    FixedItem first({30, 10});
    FixedItem second({50, 20});
    Box box(Orientation::Vertical);
    box.set_gap(6).set_padding({4, 2, 4, 2});
    box.add(first, {.margin = {5, 3, 7, 1}, .align = Alignment::Start});
    box.add(second, {.align = Alignment::End});

    // Across: the wider of 30+5+7 and 50, plus padding; along: 3+10+1, gap, 20, plus padding.
    EXPECT_EQ(box.measure(96), (Size{50 + 8, 14 + 6 + 20 + 4}));

    // The box needs 44 pixels of height and gets 60. Neither item expands, so the 16 left over
    // stay empty below the second.
    box.place({100, 200, 80, 60}, 96);
    EXPECT_EQ(first.placed, (Rect{100 + 4 + 5, 200 + 2 + 3, 30, 10}));
    // After the first item's 14 pixels and the gap; pushed to the right edge less the padding.
    EXPECT_EQ(second.placed, (Rect{100 + 80 - 4 - 50, 200 + 2 + 14 + 6, 50, 20}));
}

TEST(UiBoxLayout, HorizontalBoxSharesExtraLengthByWeightAndFillsAcross) {
    FixedItem fixed({20, 10});
    FixedItem one({10, 10});
    FixedItem three({10, 10});
    Box box(Orientation::Horizontal);
    box.set_gap(2);
    // Fill stretches the item across the box, from its own height of 10 to 30.
    box.add(fixed, {.align = Alignment::Fill});
    box.add(one, {.expand = 1});
    box.add(three, {.align = Alignment::Start, .expand = 3});

    box.place({0, 0, 124, 30}, 96);
    // 124 - (20 + 10 + 10 + 2*2) = 80 extra: 20 to the first expanding item, 60 to the second.
    EXPECT_EQ(fixed.placed, (Rect{0, 0, 20, 30}));
    // Starts after the fixed item and a gap, 20 + 2, and is 10 + 20 wide. It was given no
    // alignment and is centred across: (30 - 10) / 2 = 10.
    EXPECT_EQ(one.placed, (Rect{22, 10, 30, 10}));
    // Starts at 22 + 30 + 2 = 54 and is 10 + 60 wide, so the row ends exactly at 124.
    EXPECT_EQ(three.placed, (Rect{54, 0, 70, 10}));
}

TEST(UiBoxLayout, ExpandingItemsGiveUpLengthWhenTheBoxIsTooShort) {
    FixedItem fixed({40, 10});
    FixedItem flexible({100, 10});
    Box box(Orientation::Horizontal);
    box.add(fixed);
    box.add(flexible, {.expand = 1});
    // The items want 140 pixels and get 90; the missing 50 come out of the expanding item, and the
    // fixed one keeps its 40.
    box.place({0, 0, 90, 10}, 96);
    EXPECT_EQ(fixed.placed, (Rect{0, 0, 40, 10}));
    EXPECT_EQ(flexible.placed, (Rect{40, 0, 50, 10}));
    // Now the fixed item alone is wider than the box. The expanding one stops at 0 where plain
    // subtraction would give -20.
    box.place({0, 0, 20, 10}, 96);
    EXPECT_EQ(flexible.placed.width, 0);
}

TEST(UiBoxLayout, JustifyCentresTheRunAndHiddenItemsTakeNoSpace) {
    FixedItem first({10, 10});
    FixedItem hidden({40, 40});
    FixedItem last({10, 10});
    hidden.shown = false;
    Box box(Orientation::Horizontal);
    box.set_gap(4).set_justify(Alignment::Center);
    box.add(first);
    box.add(hidden);
    box.add(last);

    // 10 + 4 + 10: the hidden item adds neither its length nor a second gap.
    EXPECT_EQ(box.measure(96), (Size{24, 10}));
    box.place({0, 0, 100, 10}, 96);
    // The run of 24 starts at (100 - 24) / 2 = 38, and the last item follows at 38 + 10 + 4 = 52.
    EXPECT_EQ(first.placed.x, 38);
    EXPECT_EQ(last.placed.x, 52);
    EXPECT_EQ(hidden.placed.x, -1);
}

TEST(UiBoxLayout, MarginsAndGapsScaleWithTheDpi) {
    FixedItem first({10, 10});
    FixedItem second({10, 10});
    Box box(Orientation::Vertical);
    box.set_gap(5).set_padding(Insets::all(3));
    box.add(first, {.margin = {4, 0, 0, 0}, .align = Alignment::Start});
    box.add(second, {.align = Alignment::Start});
    // At 192 dpi, twice 96, the padding of 3 becomes 6, the margin of 4 becomes 8 and the gap of 5
    // becomes 10.
    box.place({0, 0, 100, 100}, 192);
    EXPECT_EQ(first.placed, (Rect{6 + 8, 6, 10, 10}));
    EXPECT_EQ(second.placed, (Rect{6, 6 + 10 + 10, 10, 10}));
}

TEST(UiGridLayout, SpanningItemsWidenTheirColumnsAndGapsSeparateTracks) {
    FixedItem top_left({50, 20});
    FixedItem top_right({30, 10});
    // Wider than both columns and their gap together, so it decides the width of the grid.
    FixedItem wide({120, 15});
    FixedItem filler({10, 10});
    Grid grid;
    grid.set_column_gap(8).set_row_gap(4);
    grid.add(top_left, {.row = 0, .column = 0, .horizontal = Alignment::Start, .vertical = Alignment::Start});
    grid.add(top_right, {.row = 0, .column = 1, .horizontal = Alignment::Start, .vertical = Alignment::Start});
    grid.add(wide, {.row = 1, .column = 0, .column_span = 2, .horizontal = Alignment::Start});
    grid.add(filler, {.row = 2, .column = 0, .column_span = 2, .horizontal = Alignment::Fill,
                      .vertical = Alignment::Fill});

    // Columns of 50 and 30 with the gap leave 88 for the spanning 120: 32 more, 16 each.
    EXPECT_EQ(grid.measure(96), (Size{66 + 8 + 46, 20 + 4 + 15 + 4 + 10}));
    // The width is the one measured, and the height is 4 more than the 53 needed. No row has a
    // weight, so these 4 pixels go to none of them.
    grid.place({0, 0, 120, 57}, 96);
    EXPECT_EQ(top_left.placed, (Rect{0, 0, 50, 20}));
    EXPECT_EQ(top_right.placed, (Rect{66 + 8, 0, 30, 10}));
    EXPECT_EQ(wide.placed, (Rect{0, 24, 120, 15}));
    EXPECT_EQ(filler.placed, (Rect{0, 20 + 4 + 15 + 4, 120, 10}));
}

TEST(UiGridLayout, WeightedTracksTakeTheExtraSpaceAndStickyItemsFillTheirCell) {
    FixedItem sidebar({40, 30});
    FixedItem content({20, 10});
    FixedItem centred({10, 10});
    Grid grid;
    // Only column 1 and row 0 have a weight, so they get whatever space the items leave over.
    grid.set_column_weight(1, 1).set_row_weight(0, 1).set_padding(Insets::all(2));
    grid.add(sidebar, {.row = 0, .column = 0, .margin = {0, 0, 8, 0}, .horizontal = Alignment::Start,
                       .vertical = Alignment::Fill});
    grid.add(content, {.row = 0, .column = 1, .horizontal = Alignment::Fill, .vertical = Alignment::Fill});
    grid.add(centred, {.row = 1, .column = 1});

    // Inside the padding are 200 x 100 pixels. Column 0 takes 40 + 8 = 48 and column 1 the other
    // 152; row 1 needs 10 for the centred item and row 0 gets 90.
    grid.place({0, 0, 204, 104}, 96);
    EXPECT_EQ(sidebar.placed, (Rect{2, 2, 40, 100 - 10}));
    EXPECT_EQ(content.placed, (Rect{2 + 48, 2, 200 - 48, 90}));
    // Without alignments the item sits in the middle of its cell: 50 + 71 = 121 across. Its row is
    // exactly as high as the item.
    EXPECT_EQ(centred.placed, (Rect{50 + (152 - 10) / 2, 92, 10, 10}));
}

// The countdown window's arrangement: a frame with a 20 px margin filling a 500 x 300 window,
// and in it a frame centred on both axes that stacks its content centred horizontally.
TEST(UiWindowLayout, CentredBlockInsideAMarginFrameLandsInTheMiddle) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"layout", .client_size = {500, 300}}));
    // The expected rectangles are unscaled pixels, so at another dpi the checks below would mean
    // nothing.
    ASSERT_EQ(window.dpi(), 96);
    Frame& outer = window.add<Frame>(FrameArgs{color("#F0F0F0"), Insets::all(20)});
    window.set_layout(vertical_box()).add(outer, {.align = Alignment::Fill, .expand = 1});
    Frame& inner = outer.add<Frame>();
    auto& centring = outer.set_layout(vertical_box());
    // Centres the inner frame along the vertical box; across it the default alignment does the
    // same.
    centring.set_justify(Alignment::Center);
    centring.add(inner);
    Frame& heading = inner.add<Frame>();
    heading.set_fixed_size(100, 40);
    Frame& digits = inner.add<Frame>();
    digits.set_fixed_size(60, 20);
    auto& stack = inner.set_layout(vertical_box(10));
    stack.add(heading);
    stack.add(digits);
    // Called once the tree is complete, so the sizes of the innermost frames can reach the outer
    // ones.
    window.relayout();

    EXPECT_EQ(test::rect_in(outer.hwnd(), window.hwnd()), (Rect{0, 0, 500, 300}));
    // The inner frame is 100 x 70 and centred in the 460 x 260 area at (20, 20).
    EXPECT_EQ(test::rect_in(inner.hwnd(), window.hwnd()), (Rect{20 + 180, 20 + 95, 100, 70}));
    EXPECT_EQ(test::rect_in(heading.hwnd(), window.hwnd()), (Rect{200, 115, 100, 40}));
    // The narrower frame is centred in the block, (100 - 60) / 2 = 20, and lies below the
    // heading's 40 pixels and the gap of 10.
    EXPECT_EQ(test::rect_in(digits.hwnd(), window.hwnd()), (Rect{200 + 20, 115 + 50, 60, 20}));

    // A change of client size moves the block to the new centre.
    window.set_client_size({600, 300});
    // The area is now 560 wide: (560 - 100) / 2 = 230. There is no relayout() call, so the change
    // of size alone must have led to it.
    EXPECT_EQ(test::rect_in(inner.hwnd(), window.hwnd()), (Rect{20 + 230, 115, 100, 70}));
}

TEST(UiWindowLayout, LabelMeasuresItsTextInItsOwnFontPlusPadding) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"label", .client_size = {400, 200}}));
    LabelStyle small{FontSpec{L"Meiryo UI", 10, false}, Insets::all(3)};
    LabelStyle large{FontSpec{L"Meiryo UI", 48, true}, Insets::all(3)};
    Label& small_label = window.add<Label>(LabelArgs{.text = L"15", .style = small});
    Label& large_label = window.add<Label>(LabelArgs{.text = L"15", .style = large});
    Size small_size = small_label.measure(96);
    Size large_size = large_label.measure(96);
    // Measured apart from the label, as the reference for both the label's size and its window.
    Size text = measure_text(font_for(large.font, 96), L"15");
    EXPECT_EQ(large_size, (Size{text.width + 6, text.height + 6}));
    // The fonts differ by a factor of 4.8; asking for 3 leaves room for the padding, which is
    // equal in both.
    EXPECT_GT(large_size.height, small_size.height * 3);

    // The padding is outside the static window.
    auto& box = window.set_layout(vertical_box());
    // Only the large label joins the layout; the small one was needed just for its measure.
    box.add(large_label, {.align = Alignment::Start});
    box.set_justify(Alignment::Start);
    window.relayout();
    EXPECT_EQ(test::rect_in(large_label.hwnd(), window.hwnd()), (Rect{3, 3, text.width, text.height}));
}

}  // namespace
}  // namespace kairon::ui
