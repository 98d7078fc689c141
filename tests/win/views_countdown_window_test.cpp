#include "views/countdown_window_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/message_loop.h"
#include "ui_test_support.h"

namespace kairon {
namespace {

// A key as the keyboard would send it to whatever has the focus.
void press_key(HWND target, UINT key, wchar_t character) {
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(target, WM_KEYDOWN, key, scan | 1);
    if (character != 0) ::PostMessageW(target, WM_CHAR, character, scan | 1);
    ::PostMessageW(target, WM_KEYUP, key, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    test::pump_for(200);
}

class CountdownWindowViewTest : public ::testing::Test {
protected:
    CountdownWindowViewTest() {
        buttons_.extend = [this](int minutes) { extensions_.push_back(minutes); };
        buttons_.unlock = [this] { ++unlocks_; };
    }

    CountdownButtons buttons_;
    std::vector<int> extensions_;
    int unlocks_ = 0;
};

TEST_F(CountdownWindowViewTest, ItOpensWithoutAFocusedButtonSoThatAStrayKeyPressesNothing) {
    CountdownWindowView view(CountdownWindowContent{false, "PCをロックまで残り:", "15"}, buttons_);
    test::pump_for(200);
    const HWND focus = ::GetFocus();
    EXPECT_TRUE(focus == nullptr || focus == view.hwnd()) << "a control has the focus";
    const HWND target = focus ? focus : view.hwnd();
    press_key(target, VK_SPACE, L' ');
    press_key(target, VK_RETURN, L'\r');
    EXPECT_TRUE(extensions_.empty());
    EXPECT_EQ(unlocks_, 0);

    // Tab first: then a key acts on the button that Tab chose, as in any dialog.
    press_key(target, VK_TAB, 0);
    ASSERT_NE(::GetFocus(), view.hwnd());
    press_key(::GetFocus(), VK_SPACE, L' ');
    EXPECT_EQ(extensions_, std::vector<int>{10});
}

// Both variants: whoever looks at the window at any moment after it appears finds it topmost.
TEST_F(CountdownWindowViewTest, ItIsTopmostFromTheMomentItIsShown) {
    for (const bool is_test : {false, true}) {
        CountdownWindowView view(CountdownWindowContent{is_test, "PCをロックまで残り:", "15"}, buttons_);
        ASSERT_TRUE(::IsWindowVisible(view.hwnd()));
        EXPECT_NE(::GetWindowLongW(view.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "is_test " << is_test;
    }
}

}  // namespace
}  // namespace kairon
