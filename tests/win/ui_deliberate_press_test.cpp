// A radio button that stands alone (one per rule) chooses only when it is pressed: on Windows an
// unchecked radio button also sends BN_CLICKED when it merely gets the focus, which Wine's does not,
// so the control here sends it as Windows does.
#include <gtest/gtest.h>

#include "ui/deliberate_press.h"
#include "ui/theme.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

class StandingRadio : public Control {
public:
    bool create(Container& parent) {
        if (!create_system_control(parent, L"BUTTON", L"ルール1 選択", BS_RADIOBUTTON | WS_TABSTOP, 0, theme().check_box.font)) {
            return false;
        }
        DeliberatePress::stop_clicks_on_focus(hwnd());
        return true;
    }
    int presses = 0;

protected:
    Size natural_size(int) override { return {120, 24}; }
    void on_command(WORD code) override {
        if (code == BN_CLICKED && pressed_.pressing()) ++presses;
    }
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        return pressed_.handle(message, wparam, [&] {
            const LRESULT result = default_handling(message, wparam, lparam);
            if (message == WM_SETFOCUS && ::SendMessageW(hwnd(), BM_GETCHECK, 0, 0) != BST_CHECKED) {
                ::SendMessageW(::GetParent(hwnd()), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(hwnd()), BN_CLICKED),
                               reinterpret_cast<LPARAM>(hwnd()));
            }
            return result;
        });
    }

private:
    DeliberatePress pressed_;
};

TEST(UiDeliberatePress, TheFocusAloneChoosesNothingAClickSpaceOrBmClickDo) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"press", .client_size = {200, 80}}));
    auto& before = window.add<StandingRadio>();
    auto& radio = window.add<StandingRadio>();
    // A click counts only inside the button: each gets a place of its own.
    ::MoveWindow(before.hwnd(), 10, 10, 120, 24, TRUE);
    ::MoveWindow(radio.hwnd(), 10, 40, 120, 24, TRUE);
    window.show();
    ::SetFocus(before.hwnd());
    ::SetFocus(radio.hwnd());
    ::SendMessageW(window.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(before.hwnd()), TRUE);
    ::SendMessageW(window.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(radio.hwnd()), TRUE);
    test::pump_for(50);
    ASSERT_EQ(::GetFocus(), radio.hwnd());
    EXPECT_EQ(radio.presses, 0) << "the focus, from the program and as by Tab";

    ::SendMessageW(radio.hwnd(), WM_KEYDOWN, VK_SPACE, 0x00390001);
    ::SendMessageW(radio.hwnd(), WM_KEYUP, VK_SPACE, 0xC0390001);
    EXPECT_EQ(radio.presses, 1) << "Space";

    ::SendMessageW(radio.hwnd(), BM_CLICK, 0, 0);
    test::pump_for(50);

    EXPECT_EQ(radio.presses, 2) << "BM_CLICK, a screen reader's default action";

    RECT client{};
    ::GetClientRect(radio.hwnd(), &client);
    const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
    ::SendMessageW(radio.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, middle);
    ::SendMessageW(radio.hwnd(), WM_LBUTTONUP, 0, middle);
    EXPECT_EQ(radio.presses, 3) << "a click";
    EXPECT_EQ(before.presses, 0);
}

}  // namespace
}  // namespace kairon::ui
