/*
 * Checks the controls that hold other controls: tabs, scroll areas, labelled frames, plain frames
 * and rows made for the view. The tests build a small window, drive it by its methods or by the
 * messages Windows would send, and compare the result with real window positions, handles and
 * visibility. To make a build fail on purpose, several tests add a label to a window that was
 * never created, which throws in the middle of the build. RowList and VirtualList are the shared
 * set-ups for the row tests; the first has a window for each row, the second reuses a few rows for
 * many items. Messages that are posted or work that is put off needs pumping before it can be
 * checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "ui/button.h"
#include "ui/focus.h"
#include "ui/frame.h"
#include "ui/label.h"
#include "ui/message_loop.h"
#include "ui/scroll_area.h"
#include "ui/tabs.h"
#include "ui/virtual_rows.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

Rect rect_within(const Control& child, const Control& parent) { return test::rect_in(child.hwnd(), parent.hwnd()); }

TEST(UiTabs, OnlyTheSelectedPageIsShownAndItLiesInTheDisplayArea) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"tabs", .client_size = {400, 300}}));
    Tabs& tabs = window.add<Tabs>();
    window.set_layout(vertical_box()).add(tabs, {.align = Alignment::Fill, .expand = 1});
    Frame& basic = tabs.add_page(L"基本設定");
    Frame& rules = tabs.add_page(L"制限ルール設定");
    std::vector<std::size_t> changes;
    // Set after both pages were added, so the list holds nothing from the building of the tabs.
    tabs.on_change = [&](std::size_t index) { changes.push_back(index); };
    window.show();

    EXPECT_EQ(tabs.page_count(), 2u);
    EXPECT_EQ(tabs.selected(), 0u);
    EXPECT_TRUE(::IsWindowVisible(basic.hwnd()));
    EXPECT_FALSE(::IsWindowVisible(rules.hwnd()));

    tabs.select(1);
    EXPECT_EQ(tabs.selected(), 1u);
    EXPECT_FALSE(::IsWindowVisible(basic.hwnd()));
    EXPECT_TRUE(::IsWindowVisible(rules.hwnd()));
    RECT display{};
    ::GetClientRect(tabs.hwnd(), &display);
    ::SendMessageW(tabs.hwnd(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    // TCM_ADJUSTRECT with FALSE has turned the client area into the display area in place, so the
    // expected position comes from the system control itself and holds for whatever height the
    // captions have.
    EXPECT_EQ(rect_within(rules, tabs), (Rect{display.left, display.top, display.right - display.left,
                                              display.bottom - display.top}));
    EXPECT_GT(display.top, 10);  // below the captions

    // The user's choice arrives as a notification.
    ::SendMessageW(tabs.hwnd(), TCM_SETCURFOCUS, 0, 0);
    ASSERT_TRUE(test::pump_until([&] { return !changes.empty(); }, 2000));
    // The select(1) above came from the program and is not in the list; had it been reported, the
    // list would be {1, 0}.
    EXPECT_EQ(changes, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(::IsWindowVisible(basic.hwnd()));
}

TEST(UiScrollArea, ScrollsTallContentAndFollowsTheWheel) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"scroll", .client_size = {300, 200}}));
    ScrollArea& area = window.add<ScrollArea>();
    window.set_layout(vertical_box()).add(area, {.align = Alignment::Fill, .expand = 1});
    Frame& content = area.content();
    auto& rows = content.set_layout(vertical_box());
    // Ten rows of 100 pixels make 1000 pixels of content in a view of 200, so the largest offset
    // is 1000 - 200 = 800.
    for (int i = 0; i < 10; ++i) {
        Frame& row = content.add<Frame>();
        row.set_fixed_size(50, 100);
        rows.add(row, {.align = Alignment::Fill});
    }
    window.show();
    window.relayout();

    RECT view{};
    ::GetClientRect(area.hwnd(), &view);
    // The offsets below are worked out from this height, so the test stops here if the view has
    // another.
    ASSERT_EQ(view.bottom, 200);
    EXPECT_EQ(rect_within(content, area), (Rect{0, 0, static_cast<int>(view.right), 1000}));

    area.scroll_to_end();
    EXPECT_EQ(area.scroll_offset(), 800);
    EXPECT_EQ(rect_within(content, area).y, -800);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ::GetScrollInfo(area.hwnd(), SB_VERT, &info);
    EXPECT_EQ(info.nPos, 800);
    // nMax is the last position and counts as part of the range: 1000 pixels run from 0 to 999.
    // Windows lets the thumb go to nMax - nPage + 1, here 999 - 200 + 1 = 800, which agrees with
    // the offset above.
    EXPECT_EQ(info.nMax, 999);
    EXPECT_EQ(info.nPage, 200u);

    // One notch up: three lines of 20 pixels.
    ::SendMessageW(area.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(area.scroll_offset(), 800 - 60);
    // An offset above the top is brought back to 0 and not refused.
    area.scroll_to(-50);
    EXPECT_EQ(area.scroll_offset(), 0);

    // The scroll bar's requests: line 20 pixels, page the view's height, never above the top.
    const struct {
        WORD request;
        int from;
        int to;
    } requests[] = {{SB_LINEDOWN, 0, 20}, {SB_PAGEDOWN, 20, 220}, {SB_PAGEUP, 100, 0}, {SB_LINEUP, 0, 0},
                    {SB_BOTTOM, 0, 800},  {SB_TOP, 800, 0},       {SB_ENDSCROLL, 300, 300}};
    for (const auto& request : requests) {
        // Every request starts from its own offset, so no case depends on the one before. A page
        // up from 100 would land on -100 and stops at 0, and SB_ENDSCROLL leaves 300 as it is.
        area.scroll_to(request.from);
        ::SendMessageW(area.hwnd(), WM_VSCROLL, MAKEWPARAM(request.request, 0), 0);
        EXPECT_EQ(area.scroll_offset(), request.to) << "request " << request.request << " from " << request.from;
    }
}

TEST(UiLabelledFrame, ContentLiesInsideTheBorderBelowTheCaption) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"card", .client_size = {300, 200}}));
    LabelledFrame& card = window.add<LabelledFrame>(LabelledFrameArgs{.caption = L"現在の状態", .inner_margin = Insets::all(12)});
    window.set_layout(vertical_box()).add(card, {.align = Alignment::Fill, .expand = 1});
    Button& button = card.add<Button>(ButtonArgs{.text = L"設定・変更"});
    card.set_layout(vertical_box()).add(button, {.align = Alignment::Start});
    window.relayout();

    // Measured with the card's own font, so the bounds below hold whatever font the theme gives.
    int caption_height = measure_text(font_for(card.font(), 96), L"現在の状態").height;
    Rect placed = rect_within(button, card);
    EXPECT_GE(placed.y, caption_height + 12);
    EXPECT_GE(placed.x, 12 + 2);
    Size natural = card.measure(96);
    Size button_size = button.measure(96);
    // The border and margin on the right are those on the left.
    EXPECT_EQ(natural.width, button_size.width + 2 * placed.x);
    // The 24 is the inner margin of 12 above and below. The border comes on top of that, so this
    // is a lower bound.
    EXPECT_GE(natural.height, button_size.height + caption_height + 24);
}

TEST(UiWindow, MinimumAndMaximumClientSizesBoundTheFrame) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"パスワード認証", .client_size = {340, 180}, .resizable = true,
                               .min_client_size = {340, 180}, .max_client_size = {800, 600}}));
    MINMAXINFO info{};
    ::SendMessageW(window.hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The track sizes in MINMAXINFO are those of the whole window, while the limits were given for
    // the client area. The window opens at its minimum client size, so its present frame is the
    // expected minimum. The maximum adds the difference of the client sizes: 800 - 340 = 460
    // across and 600 - 180 = 420 down.
    Rect frame = window.frame_on_screen();
    EXPECT_EQ(info.ptMinTrackSize.x, frame.width);
    EXPECT_EQ(info.ptMinTrackSize.y, frame.height);
    EXPECT_EQ(info.ptMaxTrackSize.x, frame.width + 800 - 340);
    EXPECT_EQ(info.ptMaxTrackSize.y, frame.height + 600 - 180);
}

TEST(UiContainer, ClearDestroysTheControlsItMadeAndItsLayout) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"clear", .client_size = {300, 200}}));
    Frame& list = window.add<Frame>();
    Label& row = list.add<Label>(LabelArgs{.text = L"ルール 1"});
    list.set_layout(vertical_box()).add(row);
    // The handle is copied now because the reference to the label is no longer valid after clear;
    // a handle can still be asked about.
    HWND row_hwnd = row.hwnd();
    ASSERT_TRUE(::IsWindow(row_hwnd));
    list.clear();
    EXPECT_FALSE(::IsWindow(row_hwnd));
    EXPECT_EQ(list.owned_count(), 0u);
    // The layout refers to the label, so it has to go together with it.
    EXPECT_EQ(list.layout(), nullptr);
    // Asks Windows as well as the container's own count, which would not show a child window left
    // behind.
    EXPECT_EQ(::GetWindow(list.hwnd(), GW_CHILD), nullptr);
}

TEST(UiContainer, AControlWhoseWindowCannotBeMadeIsReportedAndNotAdded) {
    Window nowhere;  // never created: a control has no window to go in
    EXPECT_THROW(nowhere.add<Label>(LabelArgs{.text = L"ルール"}), ControlNotCreated);
    EXPECT_EQ(nowhere.owned_count(), 0u);

    Window window;
    ASSERT_TRUE(window.create({.title = L"build", .client_size = {300, 200}}));
    std::vector<std::wstring> made;
    // The second add throws, so the third never runs. build_controls catches the exception and
    // answers false, and the caller sees no exception.
    const bool whole = build_controls(window, [&] {
        made.push_back(window.add<Label>(LabelArgs{.text = L"一"}).text());
        made.push_back(nowhere.add<Label>(LabelArgs{.text = L"二"}).text());
        made.push_back(window.add<Label>(LabelArgs{.text = L"三"}).text());
    });
    EXPECT_FALSE(whole);
    EXPECT_EQ(made, (std::vector<std::wstring>{L"一"})) << "the build stops at the control that could not be made";
    // A failed build does not take back what it made: the first label stays. The next build adds
    // one more, which makes 2.
    EXPECT_EQ(window.owned_count(), 1u);
    EXPECT_TRUE(build_controls(window, [&] { window.add<Label>(LabelArgs{.text = L"四"}); }));
    EXPECT_EQ(window.owned_count(), 2u);
}

TEST(UiTabs, APageThatCannotBeFilledWholeKeepsWhatWasMadeAndTheOthersWork) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"tabs", .client_size = {400, 300}}));
    Window nowhere;
    Tabs& tabs = window.add<Tabs>();
    window.set_layout(vertical_box()).add(tabs, {.align = Alignment::Fill, .expand = 1});
    // The function fills the page when the page is first shown, not when it is added. The add in
    // its middle throws, so the first page is left with one label out of the two meant for it.
    tabs.add_page(L"一", {}, [&](Frame& page) {
        page.add<Label>(LabelArgs{.text = L"made"});
        nowhere.add<Label>(LabelArgs{});
        page.add<Label>(LabelArgs{.text = L"never"});
    });
    tabs.add_page(L"二", {}, [&](Frame& page) { page.add<Label>(LabelArgs{.text = L"second"}); });
    window.show();
    ASSERT_NE(tabs.page(0), nullptr);
    EXPECT_EQ(tabs.page(0)->owned_count(), 1u);
    EXPECT_EQ(tabs.page(1), nullptr) << "a page is made when it is first shown";
    // The failure on the first page must not keep the second from being made and filled.
    tabs.select(1);
    ASSERT_NE(tabs.page(1), nullptr);
    EXPECT_EQ(tabs.page(1)->owned_count(), 1u);
    EXPECT_TRUE(::IsWindowVisible(tabs.page(1)->hwnd()));
}

// Who looks through the pages (a screen reader, a search for a text) meets the shown one first,
// also after a build has ordered the tab stops again.
TEST(UiTabs, TheShownPageComesFirstOfThePages) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"tabs", .client_size = {400, 300}}));
    Tabs& tabs = window.add<Tabs>();
    window.set_layout(vertical_box()).add(tabs, {.align = Alignment::Fill, .expand = 1});
    for (const wchar_t* caption : {L"一", L"二"}) {
        // The caption is captured by value: the second page is filled at select(1), long after the
        // loop variable is gone.
        tabs.add_page(caption, {}, [caption](Frame& page) { page.add<Label>(LabelArgs{.text = caption}); });
    }
    window.show();
    // GW_CHILD gives the child at the top of the Z order, which is where a walk through the
    // siblings begins.
    const auto first_page = [&] { return ::GetWindow(tabs.hwnd(), GW_CHILD); };

    tabs.select(1);
    ASSERT_NE(tabs.page(1), nullptr);
    EXPECT_EQ(first_page(), tabs.page(1)->hwnd());
    tabs.select(0);
    EXPECT_EQ(first_page(), tabs.page(0)->hwnd());
    ASSERT_TRUE(build_controls(window, [&] { tabs.page(0)->add<Label>(LabelArgs{.text = L"more"}); }));
    EXPECT_EQ(first_page(), tabs.page(0)->hwnd());
    tabs.select(1);
    // The harder case: the second page was added last, so an order taken from the order of adding
    // would put the first page in front again.
    ASSERT_TRUE(build_controls(window, [&] { tabs.page(1)->add<Label>(LabelArgs{.text = L"more"}); }));
    EXPECT_EQ(first_page(), tabs.page(1)->hwnd());
}

TEST(UiContainer, AClickOnAFrameItselfReachesItsHandlerButAClickOnItsButtonDoesNot) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"row", .client_size = {300, 100}}));
    Frame& row = window.add<Frame>(FrameArgs{color("#E0E0E0"), Insets::all(2)});
    int row_clicks = 0;
    int button_clicks = 0;
    row.on_click = [&] { ++row_clicks; };
    Button& remove = row.add<Button>(ButtonArgs{.text = L"削除", .width_chars = 4, .on_click = [&] { ++button_clicks; }});
    row.set_layout(horizontal_box()).add(remove);
    window.set_layout(vertical_box()).add(row, {.align = Alignment::Fill});
    window.show();

    ::SendMessageW(remove.hwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(button_clicks, 1);
    // The button tells its parent of the click, and the parent is this row; that must not count as
    // a click on the row itself.
    EXPECT_EQ(row_clicks, 0);
    Rect button_area = test::rect_in(remove.hwnd(), row.hwnd());
    // Five pixels to the right of the button, so the point belongs to the row and not to the
    // button. The row fills the width of the window, which leaves room there.
    LPARAM beside_button = MAKELPARAM(button_area.right() + 5, 4);
    ::SendMessageW(row.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, beside_button);
    ::SendMessageW(row.hwnd(), WM_LBUTTONUP, 0, beside_button);
    EXPECT_EQ(row_clicks, 1);
    EXPECT_EQ(button_clicks, 1);
}

TEST(UiContainer, LabelsInheritTheBackgroundOfTheirFrame) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"background", .client_size = {300, 200}, .background = color("white")}));
    Frame& outer = window.add<Frame>(FrameArgs{color("#F0F0F0")});
    // Made without a colour of its own, so it has to take the one of the outer frame and not the
    // white of the window.
    Frame& inner = outer.add<Frame>();
    EXPECT_EQ(window.background(), color("white"));
    EXPECT_EQ(outer.background(), color("#F0F0F0"));
    EXPECT_EQ(inner.background(), color("#F0F0F0"));
    Label& label = inner.add<Label>(LabelArgs{.text = L"秒"});
    HDC dc = ::GetDC(inner.hwnd());
    // A static control sends this message to its parent before it draws. Sent by hand, it gives
    // the brush for the background as its result and leaves the colours in the device context,
    // where they can be read.
    auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(inner.hwnd(), WM_CTLCOLORSTATIC,
                                                         reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label.hwnd())));
    EXPECT_EQ(brush, brush_for(color("#F0F0F0")));
    EXPECT_EQ(::GetBkColor(dc), RGB(0xF0, 0xF0, 0xF0));
    // The new colour takes effect when the parent is next asked, so the message has to be sent
    // again before the text colour is read.
    label.set_foreground(color("#c62828"));
    ::SendMessageW(inner.hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label.hwnd()));
    EXPECT_EQ(::GetTextColor(dc), RGB(0xC6, 0x28, 0x28));
    ::ReleaseDC(inner.hwnd(), dc);
}

}  // namespace
}  // namespace kairon::ui

namespace kairon::ui {
namespace {

// A list of rows in a scroll area, as the manager's rule list uses it.
struct RowList {
    RowList() {
        window.create({.title = L"rows", .client_size = {300, 200}});
        area = &window.add<ScrollArea>();
        window.set_layout(vertical_box()).add(*area, {.align = Alignment::Fill, .expand = 1});
        rows = &area->content().set_layout(vertical_box());
    }
    // Gives back the button and not the row. A test that needs the row gets it as the parent
    // window of the button.
    Button& add_row(const std::wstring& text) {
        Frame& row = area->content().add<Frame>();
        Button& button = row.add<Button>(ButtonArgs{.text = text});
        row.set_layout(vertical_box()).add(button);
        // With rows 60 pixels high the tests can work out positions: the first three lie at 0, 60
        // and 120.
        row.set_fixed_size(0, 60);
        rows->add(row, {.align = Alignment::Fill});
        return button;
    }
    Window window;
    // Points to a control the window made, as does the box below to its layout, so neither may be
    // used once the window is gone.
    ScrollArea* area = nullptr;
    Box* rows = nullptr;
};

TEST(UiRows, ASingleRowGoesWithoutRebuildingTheOthers) {
    RowList list;
    Button& first = list.add_row(L"一");
    Button& second = list.add_row(L"二");
    Button& third = list.add_row(L"三");
    list.window.show();
    const HWND kept = third.hwnd();
    Control& middle_row = *Control::from_hwnd(::GetParent(second.hwnd()));
    // The layout lets go of the row first, then the container removes it. The other way round, the
    // box would still refer to a row that had been removed.
    ASSERT_TRUE(list.rows->remove(middle_row));
    list.area->content().remove(middle_row);
    list.window.relayout();
    EXPECT_TRUE(::IsWindow(kept)) << "the other rows keep their windows";
    EXPECT_EQ(test::rect_in(kept, list.area->content().hwnd()).y, 60) << "the third row moved up into the gap";
    EXPECT_TRUE(::IsWindow(first.hwnd()));
    // Removing a row does not free its objects at once. They are held until messages have been
    // pumped, so the count is above 0 here and 0 after the pump.
    EXPECT_EQ(objects_held_for_top_level() > 0, true);
    test::pump_for(50);
    EXPECT_EQ(objects_held_for_top_level(), 0u);
}

TEST(UiRows, TabFollowsTheVisualOrderAndTheFocusIsScrolledIntoView) {
    RowList list;
    std::vector<Button*> buttons;
    for (int i = 0; i < 6; ++i) buttons.push_back(&list.add_row(L"行" + std::to_wstring(i)));
    // A row inserted in the middle after the others were made takes its place in the tab order.
    Frame& middle_row = list.area->content().add<Frame>();
    Button& middle = middle_row.add<Button>(ButtonArgs{.text = L"途中"});
    middle_row.set_layout(vertical_box()).add(middle);
    middle_row.set_fixed_size(0, 60);
    // Position 3 lies between the third and the fourth button, although this row's window was made
    // last. An order of tab stops by creation would visit it at the end.
    list.rows->insert(3, middle_row, {.align = Alignment::Fill});
    {
        // The block ends the batch before the window is shown and the Tab key is tried.
        Window::LayoutBatch batch(list.window);
        list.window.relayout();
    }
    list.window.show();
    force_focus(list.window.hwnd(), buttons[0]->hwnd());
    ASSERT_EQ(::GetFocus(), buttons[0]->hwnd());
    std::vector<HWND> visited{buttons[0]->hwnd()};
    // There are seven buttons with the inserted one, so six presses of Tab lead from the first to
    // the last.
    for (int i = 0; i < 6; ++i) {
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        // The key was only posted and is handled when messages are pumped, so this is still the
        // button that had the focus before it.
        const HWND before = ::GetFocus();
        ASSERT_TRUE(test::pump_until([&] { return ::GetFocus() != before; }));
        visited.push_back(::GetFocus());
    }
    const std::vector<HWND> expected{buttons[0]->hwnd(), buttons[1]->hwnd(), buttons[2]->hwnd(), middle.hwnd(),
                                     buttons[3]->hwnd(), buttons[4]->hwnd(), buttons[5]->hwnd()};
    EXPECT_EQ(visited, expected);
    // The last row lies below the 200-pixel view: the focus brought it into view.
    const Rect last = test::rect_in(buttons.back()->hwnd(), list.area->hwnd());
    RECT view{};
    ::GetClientRect(list.area->hwnd(), &view);
    EXPECT_GE(last.y, 0);
    EXPECT_LE(last.y + last.height, view.bottom);
    // Seven rows of 60 pixels make 420, and the last runs from 360 to 420. To show it whole in 200
    // pixels the offset has to be at least 220.
    EXPECT_GT(list.area->scroll_offset(), 0);
}

}  // namespace
}  // namespace kairon::ui

namespace kairon::ui {
namespace {

// A row of the lists below: one label, 40 pixels high.
Label& fill_row(Frame& row) {
    Label& label = row.add<Label>(LabelArgs{});
    row.set_layout(vertical_box()).add(label);
    row.set_fixed_size(0, 40);
    return label;
}

// A list of many items in rows that exist only for the view.
struct VirtualList {
    // The callbacks keep a pointer to this object, so it has to stay where it was made and must
    // not be copied or moved.
    explicit VirtualList(std::size_t count) {
        window.create({.title = L"virtual", .client_size = {300, 200}});
        VirtualRowsArgs args;
        // Labels are appended while show_item looks them up by slot, so this relies on rows being
        // made in the order of their slots, from 0 up.
        args.make_row = [this](Frame& row, std::size_t) { labels.push_back(&fill_row(row)); };
        args.show_item = [this](Frame&, std::size_t slot, std::size_t index) {
            labels.at(slot)->set_text(L"item " + std::to_wstring(index));
            shown[slot] = index;
        };
        // Dropping the slot leaves in the map the rows that hold an item at present, which lets a
        // test see that hidden rows were told.
        args.hide_item = [this](Frame&, std::size_t slot) { shown.erase(slot); };
        rows = &window.add<VirtualRows>(args);
        window.set_layout(vertical_box()).add(*rows, {.align = Alignment::Fill, .expand = 1});
        window.show();
        rows->set_count(count);
    }
    std::vector<std::wstring> visible_texts() const {
        std::vector<std::wstring> texts;
        for (std::size_t slot = 0; slot < labels.size(); ++slot) {
            // The row is asked and not the label's text, since a hidden row's label may still
            // carry the text of its last item.
            if (::IsWindowVisible(::GetParent(labels[slot]->hwnd()))) texts.push_back(labels[slot]->text());
        }
        return texts;
    }
    Window window;
    VirtualRows* rows = nullptr;
    std::vector<Label*> labels;
    std::map<std::size_t, std::size_t> shown;  // slot → index
};

TEST(UiVirtualRows, OnlyTheRowsInViewAreMadeAndScrollingShowsOtherItemsInThem) {
    VirtualList list(100);
    const std::size_t made = list.labels.size();
    // Five rows of 40 pixels fill the view of 200; a sixth is allowed for, as one may be needed
    // when rows are cut off at the edges.
    EXPECT_GE(made, 5u);
    EXPECT_LE(made, 6u) << "a 200-pixel view of 40-pixel rows";
    EXPECT_EQ(list.visible_texts().front(), L"item 0");

    list.rows->scroll_to_end();
    EXPECT_EQ(list.labels.size(), made) << "scrolling makes no rows";
    EXPECT_EQ(list.visible_texts().back(), L"item 99");
    // The last five of 100 items are 95 to 99, so the first in view is 100 - 5 = 95.
    EXPECT_EQ(list.rows->first_index(), 95u);

    list.rows->bring_into_view(10);
    EXPECT_EQ(list.rows->first_index(), 10u);
    // Items 10 to 14 are in view, so asking for 12 moves nothing.
    list.rows->bring_into_view(12);
    EXPECT_EQ(list.rows->first_index(), 10u) << "already in view";

    ::SendMessageW(list.rows->hwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
    // A line is one item here, where the plain scroll area moves by 20 pixels.
    EXPECT_EQ(list.rows->first_index(), 11u);
}

TEST(UiVirtualRows, ARowThatCannotBeMadeLeavesTheListWithTheRowsThatCould) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"virtual", .client_size = {300, 200}}));
    Window nowhere;
    std::map<std::size_t, std::size_t> shown;  // slot → index
    VirtualRowsArgs args;
    args.make_row = [&](Frame& row, std::size_t slot) {
        fill_row(row);
        // The first two rows succeed. In the third the label is already made when this throws, and
        // the list must not count such a half-made row.
        if (slot >= 2) nowhere.add<Label>(LabelArgs{});
    };
    args.show_item = [&](Frame&, std::size_t slot, std::size_t index) { shown[slot] = index; };
    VirtualRows& rows = window.add<VirtualRows>(args);
    window.set_layout(vertical_box()).add(rows, {.align = Alignment::Fill, .expand = 1});
    window.show();
    rows.set_count(100);
    EXPECT_EQ(rows.shown_rows(), 2u);
    EXPECT_EQ(shown, (std::map<std::size_t, std::size_t>{{0, 0}, {1, 1}}));
    rows.scroll_to(50);
    // The two rows go on working after the failure: scrolling gives them items 50 and 51, and no
    // third slot turns up in the map.
    EXPECT_EQ(shown, (std::map<std::size_t, std::size_t>{{0, 50}, {1, 51}}));
}

TEST(UiVirtualRows, RowsBeyondTheItemsAreHiddenAndLetGoOfTheirItems) {
    VirtualList list(100);
    // Fewer items than rows: two rows keep their items, and the rest are hidden and passed to
    // hide_item, which takes them out of the map.
    list.rows->set_count(2);
    EXPECT_EQ(list.visible_texts(), (std::vector<std::wstring>{L"item 0", L"item 1"}));
    EXPECT_EQ(list.shown.size(), 2u) << "the other rows were told to let go";
    // With no items at all, the first two rows have to let go as well.
    list.rows->set_count(0);
    EXPECT_TRUE(list.visible_texts().empty());
    EXPECT_TRUE(list.shown.empty());
}

}  // namespace
}  // namespace kairon::ui
