/*
 * Checks the window wrapper, its keys, layout, modal loop, lifetime and focus against what Win32
 * itself reports. A message sent to a window of the same thread has been handled when the call
 * returns, while a posted one needs the thread's queue to be turned, hence the wait after each
 * posted key. run_modal holds the thread, so the modal tests start a timer first that looks
 * around, closes something or posts a quit from inside. Only HungWindow uses a second thread.
 */
#include <gtest/gtest.h>

#include "ui/button.h"
#include "ui/entry.h"
#include "ui/focus.h"
#include "ui/label.h"
#include "ui/ui_timers.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

TEST(UiWindow, ClientSizeAndPlacementFollowTheArguments) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"制限時間到達", .client_size = {500, 300}, .placement = Placement::Explicit,
                               .position = {123, 45}}));
    // The checks below compare the arguments with device pixels one to one, which presumes 96 dpi;
    // at another scale the test stops here.
    ASSERT_EQ(window.dpi(), 96);
    EXPECT_EQ(test::client_size_on_screen(window.hwnd()), (Size{500, 300}));
    EXPECT_EQ(window.client_size(), (Size{500, 300}));
    Rect frame = window.frame_on_screen();
    EXPECT_EQ(frame.x, 123);
    EXPECT_EQ(frame.y, 45);
    EXPECT_GT(frame.width, 500);  // the title bar and borders
    EXPECT_EQ(test::window_text(window.hwnd()), L"制限時間到達");
    Point origin = window.client_origin_on_screen();
    EXPECT_GE(origin.x, 123);
    EXPECT_GT(origin.y, 45);
}

TEST(UiWindow, CentresOnItsOwner) {
    Window owner;
    ASSERT_TRUE(owner.create({.title = L"owner", .client_size = {600, 400}, .placement = Placement::Explicit,
                              .position = {100, 100}}));
    Window dialog;
    ASSERT_TRUE(dialog.create({.title = L"dialog", .client_size = {340, 180}, .placement = Placement::CenterOnOwner,
                               .owner = owner.hwnd()}));
    Rect outer = owner.frame_on_screen();
    Rect inner = dialog.frame_on_screen();
    // With equal borders on both frames the offsets are (600 − 340) / 2 = 130 across and (400 −
    // 180) / 2 = 110 down.
    EXPECT_EQ(inner.x, outer.x + (outer.width - inner.width) / 2);
    EXPECT_EQ(inner.y, outer.y + (outer.height - inner.height) / 2);
    EXPECT_EQ(::GetWindow(dialog.hwnd(), GW_OWNER), owner.hwnd());
}

TEST(UiWindow, TopmostCanBeSwitchedOnAndOff) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"topmost", .client_size = {200, 100}}));
    EXPECT_FALSE(window.is_topmost());
    window.set_topmost(true);
    EXPECT_TRUE(window.is_topmost());
    window.set_topmost(false);
    EXPECT_FALSE(window.is_topmost());
}

TEST(UiWindow, ACloseHandlerThatRefusesKeepsTheWindow) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"close", .client_size = {200, 100}}));
    bool allow = false;
    int asked = 0;
    int destroyed = 0;
    window.on_close = [&] {
        ++asked;
        return allow;
    };
    window.on_destroy = [&] { ++destroyed; };
    // Kept because window.hwnd() turns null on destruction, and IsWindow needs the old handle.
    HWND hwnd = window.hwnd();
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(window.hwnd(), hwnd);
    allow = true;
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(window.hwnd(), nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(destroyed, 1);
}

TEST(UiWindow, RunModalDisablesTheOtherWindowsAndEnablesThemAfterwards) {
    UiTimers timers;
    Window main_window;
    ASSERT_TRUE(main_window.create({.title = L"main", .client_size = {300, 200}}));
    main_window.show();
    Window dialog;
    ASSERT_TRUE(dialog.create({.title = L"modal", .client_size = {200, 100}, .owner = main_window.hwnd()}));
    // Both flags start opposite to the expected values, so they can only pass if the callback has
    // set them.
    bool main_enabled_during = true;
    bool dialog_enabled_during = false;
    timers.start_timer(30, [&] {
        main_enabled_during = ::IsWindowEnabled(main_window.hwnd()) != FALSE;
        dialog_enabled_during = ::IsWindowEnabled(dialog.hwnd()) != FALSE;
        dialog.close();
    });
    dialog.run_modal();
    EXPECT_FALSE(main_enabled_during);
    EXPECT_TRUE(dialog_enabled_during);
    EXPECT_TRUE(::IsWindowEnabled(main_window.hwnd()));
}

TEST(UiWindow, RunModalReturnsWhenTheOwnerIsDestroyed) {
    UiTimers timers;
    Window owner;
    ASSERT_TRUE(owner.create({.title = L"countdown", .client_size = {300, 200}}));
    owner.show();
    Window bystander;
    // Neither the owner nor owned by it: run_modal must disable it too, and enable it again
    // although the owner has gone by then.
    ASSERT_TRUE(bystander.create({.title = L"bystander", .client_size = {200, 100}}));
    bystander.show();
    Window dialog;
    ASSERT_TRUE(dialog.create({.title = L"password", .client_size = {340, 180}, .owner = owner.hwnd()}));
    bool dialog_destroyed = false;
    dialog.on_destroy = [&] { dialog_destroyed = true; };
    bool bystander_enabled_during = true;
    timers.start_timer(30, [&] {
        bystander_enabled_during = ::IsWindowEnabled(bystander.hwnd()) != FALSE;
        // Windows destroys owned windows with their owner, so this ends the dialog without a call
        // to its own close.
        owner.close();
    });
    TimerId guard = timers.start_timer(10000, [&] { dialog.close(); });
    dialog.run_modal();
    timers.cancel_timer(guard);
    EXPECT_TRUE(dialog_destroyed);
    EXPECT_EQ(dialog.hwnd(), nullptr);
    EXPECT_EQ(owner.hwnd(), nullptr);
    EXPECT_FALSE(bystander_enabled_during);
    EXPECT_TRUE(::IsWindowEnabled(bystander.hwnd()));
}

TEST(UiWindow, QuitDuringRunModalEndsItAndReachesTheOuterLoop) {
    UiTimers timers;
    Window dialog;
    ASSERT_TRUE(dialog.create({.title = L"quit", .client_size = {200, 100}}));
    timers.start_timer(20, [] { post_quit(7); });
    dialog.run_modal();
    // The quit ends the modal loop but not the dialog, and its code is kept for the outer loop to
    // return.
    EXPECT_NE(dialog.hwnd(), nullptr);
    EXPECT_EQ(run_message_loop(), 7);
}

// Return and Tab act as in a dialog: an entry with on_return takes Return, elsewhere Return goes
// to the window, and Tab moves on to the next control.
TEST(UiWindow, DialogKeysReachTheEntryOrTheWindow) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"keys", .client_size = {300, 120}}));
    int entry_returns = 0;
    int window_returns = 0;
    Entry& entry = window.add<Entry>(EntryArgs{.on_return = [&] { ++entry_returns; }});
    Entry& second = window.add<Entry>(EntryArgs{});
    Button& button = window.add<Button>(ButtonArgs{.text = L"認証"});
    window.on_return = [&] { ++window_returns; };
    auto& box = window.set_layout(vertical_box(4));
    box.add(entry);
    box.add(second);
    box.add(button);
    window.show();
    force_focus(window.hwnd(), entry.hwnd());
    ASSERT_EQ(::GetFocus(), entry.hwnd());

    ::PostMessageW(entry.hwnd(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(test::pump_until([&] { return entry_returns == 1; }));
    EXPECT_EQ(window_returns, 0);

    ::PostMessageW(entry.hwnd(), WM_KEYDOWN, VK_TAB, 1);
    ASSERT_TRUE(test::pump_until([&] { return ::GetFocus() == second.hwnd(); }));

    // This button has no on_click and the window no default button, so Return falls through to the
    // window's on_return.
    button.focus();
    ::PostMessageW(button.hwnd(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(test::pump_until([&] { return window_returns == 1; }));
    EXPECT_EQ(entry_returns, 1);
}

// The manager's binding: Return presses whichever button has the focus.
TEST(UiWindow, ReturnCanPressTheFocusedButton) {
    // Switches the binding on for this test; the destructor switches it off even when a failed
    // ASSERT returns early, so later tests do not inherit it.
    struct Setting {
        Setting() { set_return_presses_focused_button(true); }
        ~Setting() { set_return_presses_focused_button(false); }
    } setting;
    Window window;
    ASSERT_TRUE(window.create({.title = L"focused", .client_size = {300, 120}}));
    int window_returns = 0;
    int cancels = 0;
    int defaults = 0;
    Button& ok = window.add<Button>(ButtonArgs{.text = L"認証", .on_click = [&] { ++defaults; }});
    Button& cancel = window.add<Button>(ButtonArgs{.text = L"キャンセル", .on_click = [&] { ++cancels; }});
    // The default is ok while the focus is on cancel, so the counts tell which rule won: cancel is
    // clicked once, ok and the window's on_return stay at 0.
    window.set_default_button(&ok);
    window.on_return = [&] { ++window_returns; };
    auto& box = window.set_layout(vertical_box(4));
    box.add(ok);
    box.add(cancel);
    window.show();
    force_focus(window.hwnd(), cancel.hwnd());
    ::PostMessageW(cancel.hwnd(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(test::pump_until([&] { return cancels == 1; }));
    EXPECT_EQ(defaults, 0);
    EXPECT_EQ(window_returns, 0);
}

TEST(UiWindow, TheDefaultButtonTakesReturn) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"default", .client_size = {300, 120}}));
    int clicks = 0;
    // Has no on_return, so Return passes on to the default button although the entry has the
    // focus.
    Entry& entry = window.add<Entry>(EntryArgs{});
    Button& button = window.add<Button>(ButtonArgs{.text = L"認証", .on_click = [&] { ++clicks; }});
    window.set_default_button(&button);
    window.show();
    force_focus(window.hwnd(), entry.hwnd());
    ::PostMessageW(entry.hwnd(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(test::pump_until([&] { return clicks == 1; }));
}

// The window's layout, counting how often it is placed.
class CountingLayout : public LayoutItem {
public:
    explicit CountingLayout(std::unique_ptr<Box> inner) : inner_(std::move(inner)) {}
    // Measuring is passed on uncounted; only place raises the counter.
    Size measure(int dpi) override { return inner_->measure(dpi); }
    void place(const Rect& bounds, int dpi) override {
        ++places;
        inner_->place(bounds, dpi);
    }
    Box& box() { return *inner_; }
    int places = 0;

private:
    std::unique_ptr<Box> inner_;
};

TEST(UiWindow, ABatchOfManyChangesIsLaidOutOnce) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"batch", .client_size = {300, 600}}));
    auto& layout = window.set_layout(std::make_unique<CountingLayout>(vertical_box()));
    window.show();
    // show may already have placed the layout, so the count is compared with this value and not
    // with zero.
    const int before = layout.places;
    {
        // Holds layouts back until it is destroyed at the closing brace, where the 200 added
        // labels and 200 text changes end in a single place call.
        Window::LayoutBatch batch(window);
        for (int i = 0; i < 200; ++i) {
            Label& label = window.add<Label>(LabelArgs{.text = L"行"});
            layout.box().add(label);
            label.set_text(L"行 " + std::to_wstring(i));  // each change asks for a layout
        }
        EXPECT_EQ(layout.places, before) << "nothing is laid out while the batch lasts";
    }
    EXPECT_EQ(layout.places, before + 1);
}

// A window on a thread of its own that stops taking messages, as a hung program does.
class HungWindow {
public:
    // The event members are initialised before this body runs, so the thread can use them at once.
    // The wait lasts until the thread has tried to create its window, five seconds at most; hwnd()
    // is null if that failed, which the tests check first.
    HungWindow() {
        thread_ = ::CreateThread(nullptr, 0, &HungWindow::run, this, 0, nullptr);
        ::WaitForSingleObject(created_, 5000);
    }
    // Releases the thread, then waits for it to destroy its window and end before the handles are
    // closed, because the thread still uses the events.
    ~HungWindow() {
        ::SetEvent(release_);
        ::WaitForSingleObject(thread_, 5000);
        ::CloseHandle(thread_);
        ::CloseHandle(created_);
        ::CloseHandle(release_);
    }
    HWND hwnd() const { return hwnd_; }

private:
    // CreateThread takes a plain function, hence static with the object passed as the argument.
    // The window is created and destroyed here because only the thread that made a window may
    // destroy it.
    static DWORD WINAPI run(void* self) {
        auto* hung = static_cast<HungWindow*>(self);
        hung->hwnd_ = ::CreateWindowExW(0, L"STATIC", L"hung", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                        nullptr, nullptr, nullptr);
        ::SetEvent(hung->created_);
        ::WaitForSingleObject(hung->release_, INFINITE);  // no message is taken meanwhile
        ::DestroyWindow(hung->hwnd_);
        return 0;
    }

    HANDLE created_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread_ = nullptr;
    HWND hwnd_ = nullptr;
};

TEST(UiLifetime, AGuardedCallbackRunsOnlyWhileItsWindowIsThere) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"lifetime", .client_size = {200, 100}}));
    int total = 0;
    // The steps 1, 10 and 100 add up differently, so the total tells which call got through: 11
    // would mean the one after close.
    std::function<void(int)> guarded = window.lifetime().guard([&](int step) { total += step; });
    const Lifetime::Watch watch = window.lifetime().watch();
    guarded(1);
    EXPECT_EQ(total, 1);
    EXPECT_TRUE(watch);

    window.close();
    guarded(10);
    EXPECT_EQ(total, 1) << "the window is gone";
    EXPECT_FALSE(watch);

    // The same object starts a new lifetime here: a new watch holds, while the old watch and
    // callback stay ended.
    ASSERT_TRUE(window.create({.title = L"lifetime again", .client_size = {200, 100}}));
    guarded(100);
    EXPECT_EQ(total, 1) << "a callback made for the first window stays ended";
    EXPECT_FALSE(watch);
    EXPECT_TRUE(window.lifetime().watch());
}

TEST(UiLifetime, EndsWithItsOwnerAndADefaultWatchHasEnded) {
    bool called = false;
    std::function<void()> guarded;
    // Stands for no lifetime until assigned; taken from a live one it holds, and it turns false
    // when that lifetime's scope ends.
    Lifetime::Watch watch;
    {
        Lifetime lifetime;
        guarded = lifetime.guard([&] { called = true; });
        watch = lifetime.watch();
        EXPECT_TRUE(watch);
    }
    guarded();
    EXPECT_FALSE(called);
    EXPECT_FALSE(watch);
    EXPECT_FALSE(Lifetime::Watch{});
}

TEST(UiFocus, OnlyAThreadThatTakesMessagesCountsAsAnswering) {
    Window own;
    ASSERT_TRUE(own.create({.title = L"own", .client_size = {100, 50}}));
    EXPECT_TRUE(answers_promptly(own.hwnd()));
    HungWindow hung;
    ASSERT_NE(hung.hwnd(), nullptr);
    // Its thread sits in WaitForSingleObject and takes no messages, unlike the calling thread,
    // which owns the window above.
    EXPECT_FALSE(answers_promptly(hung.hwnd()));
}

// Focus is taken without waiting on the hung thread, whose input is never shared.
TEST(UiFocus, ForcingTheFocusPastAHungForegroundWindowStillFocusesTheControl) {
    HungWindow hung;
    ASSERT_NE(hung.hwnd(), nullptr);
    ::SetForegroundWindow(hung.hwnd());
    Window window;
    ASSERT_TRUE(window.create({.title = L"focus", .client_size = {300, 120}}));
    Entry& entry = window.add<Entry>(EntryArgs{});
    window.set_layout(vertical_box(4)).add(entry);
    window.show();
    force_focus(window.hwnd(), entry.hwnd());
    // GetFocus reports the calling thread's focus only, so this checks the control and not which
    // window is in the foreground.
    EXPECT_EQ(::GetFocus(), entry.hwnd());
}

}  // namespace
}  // namespace kairon::ui
