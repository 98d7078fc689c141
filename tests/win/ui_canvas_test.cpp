#include <gtest/gtest.h>

#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/frame.h"
#include "ui/label.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

// A drawn card takes the room a LabelledFrame with a Label takes, and its control lies where it
// would in the frame: the page looks as it did with a window for each.
TEST(UiCanvas, DrawnCardsAndTextsTakeTheRoomOfTheirWindowedTwins) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"canvas", .client_size = {600, 300}}));
    auto& row = window.set_layout(horizontal_box());

    LabelledFrame& frame = window.add<LabelledFrame>(LabelledFrameArgs{.caption = L"監視", .inner_margin = Insets::all(12)});
    auto& frame_stack = frame.set_layout(vertical_box());
    frame_stack.add(frame.add<Label>(LabelArgs{.text = L"保存後から反映されます。"}), {.align = Alignment::Start});
    Button& framed_button = frame.add<Button>(ButtonArgs{.text = L"設定・変更"});
    frame_stack.add(framed_button, {.align = Alignment::Start});
    row.add(frame, {.align = Alignment::Start});

    Canvas& canvas = window.add<Canvas>();
    row.add(canvas, {.align = Alignment::Fill, .expand = 1});
    DrawnGroup& card = canvas.draw<DrawnGroup>(DrawnGroupArgs{.caption = L"監視", .inner_margin = Insets::all(12)});
    auto& card_stack = card.set_layout(vertical_box());
    card_stack.add(canvas.draw_text(DrawnTextArgs{.text = L"保存後から反映されます。"}), {.align = Alignment::Start});
    Button& drawn_button = canvas.add<Button>(ButtonArgs{.text = L"設定・変更"});
    card_stack.add(drawn_button, {.align = Alignment::Start});
    canvas.set_layout(vertical_box()).add(card, {.align = Alignment::Start});
    window.relayout();

    EXPECT_EQ(card.measure(96), frame.measure(96));
    const Rect in_frame = test::rect_in(framed_button.hwnd(), frame.hwnd());
    const Rect in_card = test::rect_in(drawn_button.hwnd(), canvas.hwnd());
    EXPECT_EQ(in_card.x - card.bounds().x, in_frame.x);
    EXPECT_EQ(in_card.y - card.bounds().y, in_frame.y);
}

// What a screen reader reads of the canvas: its texts, a line each in the order they were made,
// kept up to date.
TEST(UiCanvas, TheWindowTextIsTheTextsInTheirOrder) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"canvas", .client_size = {400, 300}}));
    Canvas& canvas = window.add<Canvas>();
    window.set_layout(vertical_box()).add(canvas, {.align = Alignment::Fill, .expand = 1});
    DrawnGroup& card = canvas.draw<DrawnGroup>(DrawnGroupArgs{.caption = L"祝日ファイル"});
    DrawnText& status = canvas.draw_text(DrawnTextArgs{.text = L"祝日ファイルが見つかりません"});
    card.set_layout(vertical_box()).add(status);
    canvas.draw<DrawnSpace>(Insets{10, 6, 10, 6});
    canvas.set_layout(vertical_box()).add(card);
    window.relayout();
    EXPECT_EQ(test::window_text(canvas.hwnd()), L"祝日ファイル\n祝日ファイルが見つかりません");

    const Size before = card.measure(96);
    status.set_text(L"90日先まで祝日データあり、ずっと先まで");
    EXPECT_EQ(test::window_text(canvas.hwnd()), L"祝日ファイル\n90日先まで祝日データあり、ずっと先まで");
    EXPECT_GT(card.measure(96).width, before.width) << "a longer text widens its card";
}

}  // namespace
}  // namespace kairon::ui
