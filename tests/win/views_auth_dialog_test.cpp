#include "views/auth_dialog_view.h"

#include <gtest/gtest.h>

#include "ui/ui_timers.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon {
namespace {

struct PlacementCase {
    RECT parent;
    POINT expected;
};

TEST(AuthDialogPlacement, CentresOnALaidOutParentElseOnTheScreenNeverNegative) {
    const SIZE dialog{340, 180};
    const SIZE screen{1280, 1024};
    for (const PlacementCase& c : std::vector<PlacementCase>{
             {{390, 362, 890, 662}, {470, 422}},  // a 500 × 300 countdown
             {{0, 0, 1, 1}, {470, 422}},          // not laid out yet: the screen's centre
             {{0, 0, 0, 0}, {470, 422}},
             {{10, 10, 11, 400}, {470, 422}},     // one pixel wide is not laid out either
             {{0, 0, 200, 100}, {0, 0}},          // would lie at (−70, −40)
             {{-300, 50, 0, 250}, {0, 60}},
             {{100, 100, 441, 281}, {100, 100}},  // (341 − 340) ÷ 2 rounds down
             {{100, 100, 439, 279}, {99, 99}},    // (−1) ÷ 2 rounds down, to −1
         }) {
        const POINT position = auth_dialog_position(c.parent, dialog, screen);
        EXPECT_EQ(position.x, c.expected.x) << c.parent.left << "," << c.parent.top;
        EXPECT_EQ(position.y, c.expected.y) << c.parent.left << "," << c.parent.top;
    }
}

class AuthDialogViewTest : public ::testing::Test {
protected:
    AuthDialogViewTest() {
        ui::WindowArgs args;
        args.title = L"親ウィンドウ";
        args.client_size = {500, 300};
        parent_.create(args);
        parent_.show();
    }
    ~AuthDialogViewTest() override { parent_.close(); }

    static HWND find_dialog() { return FindWindowW(nullptr, L"パスワード認証"); }
    static HWND child(HWND dialog, const wchar_t* class_name, const wchar_t* text = nullptr) {
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            wchar_t name[64]{};
            GetClassNameW(c, name, 64);
            wchar_t caption[256]{};
            GetWindowTextW(c, caption, 256);
            if (_wcsicmp(name, class_name) == 0 && (!text || std::wstring(caption) == text)) return c;
        }
        return nullptr;
    }

    // The anonymous parent the view's callback maps every Window* to.
    AuthDialogView view(AuthDialogStyle style) {
        return AuthDialogView(timers_, style, [this](const Window*) { return parent_.hwnd(); });
    }

    ui::UiTimers timers_;
    ui::Window parent_;
};

TEST_F(AuthDialogViewTest, AWrongEntryShowsTheRedLineAndTheRightOneEndsWithTrue) {
    std::vector<std::string> entries;
    auto dialogs = view({false, 5});
    timers_.start_timer(200, [&] {
        const HWND dialog = find_dialog();
        ASSERT_NE(dialog, nullptr);
        const HWND entry = child(dialog, L"Edit");
        SetWindowTextW(entry, L"nope");
        SendMessageW(child(dialog, L"Button", L"認証"), BM_CLICK, 0, 0);
        EXPECT_NE(child(dialog, L"Static", L"パスワードが違います。"), nullptr);
        EXPECT_EQ(GetWindowTextLengthW(entry), 0);
        EXPECT_TRUE(IsWindow(dialog));
        SetWindowTextW(entry, L"合言葉");
        SendMessageW(child(dialog, L"Button", L"認証"), BM_CLICK, 0, 0);
    });
    const bool result = dialogs.run_auth_dialog(nullptr, "メッセージ", [&](const std::string& entry) {
        entries.push_back(entry);
        return entry == "合言葉";
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(entries, (std::vector<std::string>{"nope", "合言葉"}));
    EXPECT_EQ(find_dialog(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(parent_.hwnd())) << "the input grab ends with the dialog";
}

TEST_F(AuthDialogViewTest, TheDialogClosesWithItsParentAndAnswersFalse) {
    auto dialogs = view({false, 5});
    bool parent_was_disabled = false;
    timers_.start_timer(200, [&] {
        parent_was_disabled = !IsWindowEnabled(parent_.hwnd());
        parent_.close();
    });
    EXPECT_FALSE(dialogs.run_auth_dialog(nullptr, "m", [](const std::string&) { return true; }));
    EXPECT_TRUE(parent_was_disabled) << "the dialog holds the input grab";
    EXPECT_EQ(find_dialog(), nullptr);
}

TEST_F(AuthDialogViewTest, TheCloseButtonAnswersFalse) {
    auto dialogs = view({true, 10});
    timers_.start_timer(200, [&] { PostMessageW(find_dialog(), WM_CLOSE, 0, 0); });
    EXPECT_FALSE(dialogs.run_auth_dialog(nullptr, "m", [](const std::string&) { return true; }));
}

// Turning topmost off again after 300 ms is not checked here: Wine keeps an owned window topmost
// once it has been made so, whatever SetWindowPos is asked later.
TEST_F(AuthDialogViewTest, ItOpensTopmostCentredOnTheParent) {
    auto dialogs = view({false, 5});
    bool topmost_at_first = false;
    RECT dialog_rect{}, parent_client{};
    timers_.start_timer(50, [&] {
        const HWND dialog = find_dialog();
        topmost_at_first = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        GetWindowRect(dialog, &dialog_rect);
        GetClientRect(parent_.hwnd(), &parent_client);
        MapWindowPoints(parent_.hwnd(), nullptr, reinterpret_cast<POINT*>(&parent_client), 2);
        SendMessageW(child(dialog, L"Button", L"キャンセル"), BM_CLICK, 0, 0);
    });
    EXPECT_FALSE(dialogs.run_auth_dialog(nullptr, "m", [](const std::string&) { return true; }));
    EXPECT_TRUE(topmost_at_first);
    EXPECT_EQ(dialog_rect.left, parent_client.left + (500 - 340) / 2);
    EXPECT_EQ(dialog_rect.top, parent_client.top + (300 - 180) / 2);
}

}  // namespace
}  // namespace kairon
