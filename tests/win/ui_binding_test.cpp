/*
 * Checks that radio groups and check boxes stay in step with the value they are bound to, in both
 * directions. The fixture makes a real window, and the tests read and press the buttons through
 * window messages, so what is compared is the state of the native control. A control has to be
 * laid out before it is clicked. A click changes the bound value and calls the change handler,
 * while a write from the program moves the marks and reports nothing. The last two tests cover
 * watches and colour parsing and need no window.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/check_box.h"
#include "ui/color.h"
#include "ui/frame.h"
#include "ui/radio_group.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

class UiBinding : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use the
        // window without asking.
        ASSERT_TRUE(window.create({.title = L"binding", .client_size = {400, 200}}));
        window.show();
    }
    static bool is_checked(const Control& control) {
        // SendMessageW returns after the button has answered, so no messages need pumping before a
        // check.
        return ::SendMessageW(control.hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static void click(const Control& control) { ::SendMessageW(control.hwnd(), BM_CLICK, 0, 0); }
    // Buttons need a size for a click to land on them.
    void lay_out(std::initializer_list<Control*> controls) {
        auto& box = window.set_layout(vertical_box(2));
        for (Control* control : controls) box.add(*control, {.align = Alignment::Start});
        window.relayout();
    }
    Window window;
};

TEST_F(UiBinding, RadioGroupFollowsItsObservableAndWritesTheChosenValue) {
    Observable<std::string> action("sleep");
    // The group follows the observable, so the observable is declared first and destroyed last.
    RadioGroup<std::string> group(Binding<std::string>::to(action));
    int changes = 0;
    group.on_change = [&] { ++changes; };
    // The buttons need not share a container.
    Frame& first_row = window.add<Frame>();
    Frame& second_row = window.add<Frame>();
    RadioButton& lock = group.add(first_row, "lock", {.text = L"PCロック"});
    RadioButton& sleep = group.add(first_row, "sleep", {.text = L"スリープ"});
    RadioButton& shutdown = group.add(second_row, "shutdown", {.text = L"シャットダウン"});
    auto& first_line = first_row.set_layout(horizontal_box(10));
    first_line.add(lock);
    first_line.add(sleep);
    second_row.set_layout(horizontal_box()).add(shutdown);
    lay_out({&first_row, &second_row});

    EXPECT_FALSE(is_checked(lock));
    EXPECT_TRUE(is_checked(sleep));
    EXPECT_FALSE(is_checked(shutdown));

    click(lock);
    EXPECT_EQ(action.get(), "lock");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(is_checked(lock));
    EXPECT_FALSE(is_checked(sleep));

    // The mark has to move from a button in the first row to one in the second before set returns:
    // nothing is pumped in between.
    action.set("shutdown");
    EXPECT_FALSE(is_checked(lock));
    EXPECT_TRUE(is_checked(shutdown));
    EXPECT_EQ(changes, 1);  // only a click reports a change
}

TEST_F(UiBinding, RadioGroupWorksWithAGetterAndSetter) {
    int selected = -1;
    // The empty third part leaves the group with no word of later writes to the variable, hence
    // the refresh below.
    RadioGroup<int> group(Binding<int>{[&] { return selected; }, [&](const int& value) { selected = value; }, {}});
    RadioButton& first = group.add(window, 0, {});
    RadioButton& second = group.add(window, 1, {});
    lay_out({&first, &second});
    // The getter gives -1, which is neither 0 nor 1, so no button is marked.
    EXPECT_FALSE(is_checked(first));
    EXPECT_FALSE(is_checked(second));
    click(second);
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(is_checked(second));
    selected = 0;
    group.refresh();
    EXPECT_TRUE(is_checked(first));
    EXPECT_FALSE(is_checked(second));
}

TEST_F(UiBinding, CheckBoxFollowsItsObservableAndReportsClicks) {
    Observable<bool> log_on_start(false);
    std::vector<bool> reported;
    CheckBox& box = window.add<CheckBox>(CheckBoxArgs{.text = L"Windowsログイン時に監視を開始",
                                                      .value = Binding<bool>::to(log_on_start),
                                                      .on_change = [&](bool on) { reported.push_back(on); }});
    lay_out({&box});
    EXPECT_FALSE(is_checked(box));
    click(box);
    EXPECT_TRUE(log_on_start.get());
    EXPECT_TRUE(is_checked(box));
    log_on_start.set(false);
    EXPECT_FALSE(is_checked(box));
    click(box);
    // Both clicks turned the box on, as the program had cleared it in between. Had that write been
    // reported, a false would stand between the two.
    EXPECT_EQ(reported, (std::vector<bool>{true, true}));
}

TEST(UiObservable, AnEndedWatchHearsNothingAndOutlivingTheValueIsHarmless) {
    int heard = 0;
    Subscription outliving;
    {
        Observable<int> value(1);
        Subscription watch = value.watch([&](const int&) { ++heard; });
        outliving = value.watch([&](const int&) { ++heard; });
        value.set(1);  // a write of the same value is still a write
        // One write reaches two watches. After the reset below one is left, so the next write adds
        // 1 and makes 3.
        EXPECT_EQ(heard, 2);
        watch.reset();
        value.set(2);
        EXPECT_EQ(heard, 3);
    }
    outliving.reset();
    EXPECT_EQ(heard, 3);
}

TEST(UiColor, ParsesHexAndTheNamesInUse) {
    struct Case {
        const char* text;
        std::optional<Color> expected;
    };
    const Case cases[] = {
        {"#F0F0F0", Color{0xF0, 0xF0, 0xF0}}, {"#2e7d32", Color{0x2E, 0x7D, 0x32}},
        {"red", Color{255, 0, 0}},           {"black", Color{0, 0, 0}},
        {"white", Color{255, 255, 255}},     {"#12345", std::nullopt},
        {"#12345G", std::nullopt},           {"F0F0F0", std::nullopt},
        {"blue", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Color::parse(c.text), c.expected) << c.text;
    EXPECT_EQ(color("#c62828").colorref(), RGB(0xC6, 0x28, 0x28));
    // Equal colours give the same brush handle, so brushes can be compared by handle.
    EXPECT_EQ(brush_for(color("#c62828")), brush_for(Color{0xC6, 0x28, 0x28}));
}

}  // namespace
}  // namespace kairon::ui
