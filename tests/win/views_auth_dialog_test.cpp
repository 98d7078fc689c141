/*
 * Checks where the password dialog is placed and how it behaves while open on a real parent
 * window. run_auth_dialog blocks until the dialog ends, so each test that opens it first starts a
 * timer whose callback finds the dialog by its title, plays the user with window messages and,
 * where needed, pumps for the results. The attempt given to the dialog hands the entry to a
 * background task, which wipes it when done, and the completion then passes on the outcome. The
 * last test searches the process's memory for what is left of the password.
 */
#include "views/auth_dialog_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "os/win32/win32_util.h"
#include "ui/background_tasks.h"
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
    // The first parent gives 390 + (500 − 340) / 2 = 470 and 362 + (300 − 180) / 2 = 422. That
    // parent is itself centred on the 1280 × 1024 screen, so the fallback rows come to the same
    // point: (1280 − 340) / 2 and (1024 − 180) / 2. In the last row C++ integer division would
    // turn −1 / 2 into 0 and give 100, not 99.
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
    // Walks the direct children and returns the first with that class, in any case, and that exact
    // caption; without a text the class alone decides. Null means no match, which lets the tests
    // wait until the red line appears.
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

    // The anonymous parent the view's callback maps every owner to.
    AuthDialogView view(AuthDialogStyle style) {
        return AuthDialogView(timers_, style, [this](const DialogOwner*) { return parent_.hwnd(); });
    }

    // An attempt checked on another thread, as the programs check, after `delay_ms`.
    PasswordAttempt checked_in_background(std::function<bool(std::string_view)> check, DWORD delay_ms = 0) {
        return [this, check, delay_ms](std::shared_ptr<SecretText> entry, std::function<void(AttemptOutcome)> done) {
            // Shared by the two closures: the worker writes it, the completion reads it
            // afterwards, and neither depends on this call's stack.
            auto passed = std::make_shared<bool>(false);
            tasks_.run(
                [entry, check, delay_ms, passed] {
                    ::Sleep(delay_ms);
                    *passed = check(entry->view());
                    // Comes after the check, whose string_view points into this text, and before
                    // the outcome is reported.
                    entry->wipe();
                },
                [passed, done] { done(*passed); });
        };
    }

    ui::UiTimers timers_;
    ui::UiBackgroundTasks tasks_;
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
        // The click is handled before SendMessageW returns, but the verdict comes from the other
        // thread, so the loop must be pumped for the red line.
        SendMessageW(child(dialog, L"Button", L"認証"), BM_CLICK, 0, 0);
        ASSERT_TRUE(test::pump_until([&] { return child(dialog, L"Static", L"パスワードが違います。") != nullptr; }));
        EXPECT_EQ(GetWindowTextLengthW(entry), 0);
        EXPECT_TRUE(IsWindow(dialog));
        SetWindowTextW(entry, L"合言葉");
        SendMessageW(child(dialog, L"Button", L"認証"), BM_CLICK, 0, 0);
    });
    const bool result = dialogs.run_auth_dialog(nullptr, "メッセージ", checked_in_background([&](std::string_view entry) {
        // Copied, because the text is wiped after each check. The dialog has returned by the time
        // the test reads the list.
        entries.emplace_back(entry);
        return entry == "合言葉";
    }));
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
    // The attempt would accept anything, so false can only come from the closing.
    EXPECT_FALSE(dialogs.run_auth_dialog(nullptr, "m", checked_in_background([](std::string_view) { return true; })));
    EXPECT_TRUE(parent_was_disabled) << "the dialog holds the input grab";
    EXPECT_EQ(find_dialog(), nullptr);
}

TEST_F(AuthDialogViewTest, TheCloseButtonAnswersFalse) {
    auto dialogs = view({true, 10});
    timers_.start_timer(200, [&] { PostMessageW(find_dialog(), WM_CLOSE, 0, 0); });
    EXPECT_FALSE(dialogs.run_auth_dialog(nullptr, "m", checked_in_background([](std::string_view) { return true; })));
}

// Turning topmost off again after 300 ms is not checked here: Wine keeps an owned window topmost
// once it has been made so, whatever SetWindowPos is asked later.
TEST_F(AuthDialogViewTest, ItOpensTopmostCentredOnTheParent) {
    auto dialogs = view({false, 5});
    bool topmost_at_first = false;
    RECT dialog_rect{}, parent_client{};
    // Early enough to see the topmost style before it is switched off at 300 ms.
    timers_.start_timer(50, [&] {
        const HWND dialog = find_dialog();
        topmost_at_first = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        GetWindowRect(dialog, &dialog_rect);
        GetClientRect(parent_.hwnd(), &parent_client);
        MapWindowPoints(parent_.hwnd(), nullptr, reinterpret_cast<POINT*>(&parent_client), 2);
        SendMessageW(child(dialog, L"Button", L"キャンセル"), BM_CLICK, 0, 0);
    });
    EXPECT_FALSE(dialogs.run_auth_dialog(nullptr, "m", checked_in_background([](std::string_view) { return true; })));
    EXPECT_TRUE(topmost_at_first);
    // The dialog lies 80 right of and 60 below the corner of the parent's client area.
    EXPECT_EQ(dialog_rect.left, parent_client.left + (500 - 340) / 2);
    EXPECT_EQ(dialog_rect.top, parent_client.top + (300 - 180) / 2);
}

// Return held down: while one check runs, the entry and both buttons are disabled, the presses
// that arrive meanwhile are dropped, and the event loop's timers keep firing: the check ends only
// once the loop has turned its timers five times while it ran.
TEST_F(AuthDialogViewTest, WhileACheckRunsTheInputIsDisabledAndReturnPressesAreDropped) {
    auto dialogs = view({false, 5});
    int started = 0;
    // Both are touched by the loop's thread and the worker, hence atomic.
    std::atomic<int> ticks{0};
    std::atomic<bool> gave_up{false};
    const PasswordAttempt attempt = [&](std::shared_ptr<SecretText> entry, std::function<void(AttemptOutcome)> done) {
        ++started;
        tasks_.run(
            [entry, &ticks, &gave_up] {
                const int at_start = ticks.load();
                const ULONGLONG give_up_at = ::GetTickCount64() + 20'000;
                // Needs five more ticks of 50 ms, about a quarter of a second. If the loop is
                // stuck, the wait ends after 20 seconds with gave_up set, so the test fails and
                // does not hang.
                while (ticks.load() < at_start + 5) {
                    if (::GetTickCount64() > give_up_at) {
                        gave_up = true;
                        break;
                    }
                    ::Sleep(5);
                }
                entry->wipe();
            },
            [done] { done(false); });
    };
    std::function<void()> tick = [&] {
        ++ticks;
        timers_.start_timer(50, tick);
    };
    timers_.start_timer(50, tick);
    bool disabled_during_check = false;
    bool enabled_again = false;
    timers_.start_timer(200, [&] {
        const HWND dialog = find_dialog();
        const HWND entry = child(dialog, L"Edit");
        SetWindowTextW(entry, L"wrong");
        // Each press is posted as a key and a character message, so all twenty are queued before
        // the loop handles the first.
        for (int press = 0; press < 20; ++press) {
            PostMessageW(entry, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageW(entry, WM_CHAR, L'\r', 0x001C0001);
        }
        ASSERT_TRUE(test::pump_until([&] { return started > 0; }));
        // Read as soon as the check has started; it cannot finish normally before five further
        // ticks.
        disabled_during_check = !IsWindowEnabled(entry) && !IsWindowEnabled(child(dialog, L"Button", L"認証")) &&
                                !IsWindowEnabled(child(dialog, L"Button", L"キャンセル"));
        // Waits longer than the worker's 20 seconds, so that its giving up is seen too.
        test::pump_until([&] { return child(dialog, L"Static", L"パスワードが違います。") != nullptr; }, 30'000);
        // A press kept back during the check would start a second one in this time and raise
        // started to 2.
        test::pump_for(300);
        enabled_again = IsWindowEnabled(entry) && IsWindowEnabled(child(dialog, L"Button", L"認証"));
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(dialogs.run_auth_dialog(nullptr, "m", attempt));
    EXPECT_EQ(started, 1) << "the presses that came during the check were dropped";
    EXPECT_TRUE(disabled_during_check);
    EXPECT_FALSE(gave_up.load()) << "the loop's timers did not fire while the check ran";
    EXPECT_TRUE(enabled_again);
}

// Counts the places in this process's writable memory, other than the needle itself, that hold it.
std::size_t occurrences_in_memory(const void* needle, std::size_t size) {
    std::size_t found = 0;
    const auto* wanted = static_cast<const unsigned char*>(needle);
    MEMORY_BASIC_INFORMATION region{};
    // Steps from region to region, starting at address zero, until VirtualQuery fails past the
    // last one.
    for (const unsigned char* address = nullptr;
         VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize) {
        const DWORD readable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE;
        // Skips uncommitted memory, mapped program images, where the string literals lie, and
        // pages whose reading would raise an exception.
        if (region.State != MEM_COMMIT || region.Type == MEM_IMAGE || !(region.Protect & readable) ||
            (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)))
            continue;
        const auto* begin = static_cast<const unsigned char*>(region.BaseAddress);
        const auto* end = begin + region.RegionSize;
        // Moves on by one byte after a hit, so overlapping copies count too.
        for (const auto* at = std::search(begin, end, wanted, wanted + size); at != end;
             at = std::search(at + 1, end, wanted, wanted + size)) {
            if (at != wanted) ++found;
        }
    }
    return found;
}

// The typed password must not live on in the entry's or the dialog's buffers once it has been
// checked. Built character by character, so that the test itself keeps no copy of it.
TEST_F(AuthDialogViewTest, TheTypedPasswordIsWipedFromMemoryAfterItsCheck) {
    auto dialogs = view({false, 5});
    const wchar_t* pieces[] = {L"Qx7-zeb", L"ra-Wq81-", L"lantern-", L"Vo9-mango", L"-Pk4-quartz"};
    timers_.start_timer(200, [&] {
        const HWND entry = child(find_dialog(), L"Edit");
        for (const wchar_t* piece : pieces)
            for (const wchar_t* c = piece; *c; ++c) SendMessageW(entry, WM_CHAR, *c, 1);
        PostMessageW(entry, WM_CHAR, L'\r', 0x001C0001);
        // The second round starts after the first was refused, so both the refused and the
        // accepted path must leave nothing behind.
        test::pump_until([&] { return child(find_dialog(), L"Static", L"パスワードが違います。") != nullptr; });
        for (const wchar_t* piece : pieces)
            for (const wchar_t* c = piece; *c; ++c) SendMessageW(entry, WM_CHAR, *c, 1);
        PostMessageW(entry, WM_CHAR, L'\r', 0x001C0001);
    });
    int attempts = 0;
    EXPECT_TRUE(dialogs.run_auth_dialog(nullptr, "m", checked_in_background([&](std::string_view) {
        return ++attempts == 2;
    })));
    test::pump_for(100);
    std::wstring wide;
    for (const wchar_t* piece : pieces) wide += piece;
    // A freed block keeps its tail: the heap writes its own bookkeeping over the first bytes only.
    const std::wstring tail = wide.substr(wide.size() - 20);
    // The tail is 20 of the 43 characters, exactly the last two pieces (9 + 11), so no single
    // literal matches it. The text is ASCII, which makes it 40 bytes in UTF-16 and 20 in UTF-8.
    const std::string utf8_tail = to_utf8(tail);
    // The assembled copy is cleared first or the scan would find it; tail itself is not counted,
    // being the needle.
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    const std::size_t wide_copies = occurrences_in_memory(tail.data(), tail.size() * sizeof(wchar_t));
    const std::size_t utf8_copies = occurrences_in_memory(utf8_tail.data(), utf8_tail.size());
    EXPECT_EQ(wide_copies, 0u) << "copies of the password in UTF-16";
    EXPECT_EQ(utf8_copies, 0u) << "copies of the password in UTF-8";
}

}  // namespace
}  // namespace kairon
