/*
 * Checks the arithmetic that maps between list items, scroll position and pixels, without any
 * window. A geometry is built from a row height, margins, view size, item count and first visible
 * index, and the tests query it for positions, hits and new first indices.
 */
#include <gtest/gtest.h>

#include "ui/row_geometry.h"

namespace kairon::ui {
namespace {

// Rows of 20 pixels with a pixel above and below: a pitch of 22; a view of 100 pixels holds four
// whole rows and part of a fifth.
RowGeometry rows(std::size_t count, std::size_t first) { return RowGeometry(20, Insets{3, 1, 3, 1}, Size{200, 100}, count, first); }

TEST(UiRowGeometry, TheViewHoldsWholeRowsAndTheLastFirstIndexShowsTheLastItemAtTheBottom) {
    const RowGeometry geometry = rows(10, 0);
    EXPECT_EQ(geometry.pitch(), 22);
    EXPECT_EQ(geometry.whole_rows_in_view(), 4u);
    EXPECT_EQ(geometry.rows_in_view(), 5u);
    // With four whole rows in view, 10 - 4 = 6 is the furthest scroll position; within_range()
    // brings 9 back to it.
    EXPECT_EQ(geometry.last_first_index(), 6u);
    EXPECT_EQ(geometry.within_range(9), 6u);
    EXPECT_EQ(rows(3, 0).last_first_index(), 0u) << "fewer items than rows never scroll";
    EXPECT_EQ(RowGeometry(20, {}, Size{200, 5}, 10, 0).whole_rows_in_view(), 1u) << "one row at least";
}

TEST(UiRowGeometry, RowsLieFromTheFirstIndexWithinTheirMargin) {
    const RowGeometry geometry = rows(10, 2);
    EXPECT_EQ(geometry.row_top(2), 0);
    EXPECT_EQ(geometry.row_top(4), 44);
    EXPECT_EQ(geometry.row_top(0), -44) << "rows above the view lie above it";
    // One pitch down plus the top margin gives 23; the width is 200 less 3 on each side.
    EXPECT_EQ(geometry.row_bounds(3), (Rect{3, 23, 194, 20}));
}

TEST(UiRowGeometry, APointFindsTheItemOfItsRoomAndNothingPastTheEnd) {
    const RowGeometry geometry = rows(5, 2);
    struct Case {
        int y;
        std::optional<std::size_t> index;
    };
    // Items 2 to 4 cover y 0 to 65, three rooms of 22. The cases sit on both sides of each limit:
    // 21 and 22 part two rows, 66 is past the last item, and -1 must not round to the first row.
    for (const Case& c : {Case{0, 2}, Case{21, 2}, Case{22, 3}, Case{65, 4}, Case{66, std::nullopt},
                          Case{-1, std::nullopt}}) {
        EXPECT_EQ(geometry.index_at(c.y), c.index) << "y " << c.y;
    }
}

TEST(UiRowGeometry, AnItemComesIntoViewScrolledAsLittleAsItTakes) {
    const RowGeometry geometry = rows(20, 5);  // items 5 to 8 whole in view
    struct Case {
        std::size_t index;
        std::size_t first;
    };
    // Items already whole in view leave the position alone. One above becomes the first row, and
    // one below becomes the last whole row: item 9 needs 9 - 3 = 6.
    for (const Case& c : {Case{5, 5}, Case{8, 5}, Case{4, 4}, Case{0, 0}, Case{9, 6}, Case{19, 16}}) {
        EXPECT_EQ(geometry.first_showing(c.index), c.first) << "item " << c.index;
    }
    // Positive counts scroll towards the start, 5 - 3 = 2, and negative ones towards the end. Nine
    // lines up would pass 0, which the unsigned index cannot express, so it stops there.
    EXPECT_EQ(geometry.first_after_lines(3), 2u);
    EXPECT_EQ(geometry.first_after_lines(9), 0u) << "never above the first item";
    EXPECT_EQ(geometry.first_after_lines(-3), 8u);
}

}  // namespace
}  // namespace kairon::ui
