/*
 * Runs the download progress window over a real, visible owner window and checks it through Win32
 * calls. Each test gets a fresh owner from the fixture, opens the progress through open(), and
 * then reads window state and the cancel count, which the callback raises in the fixture.
 */
#include "views/download_progress_view.h"

#include <gtest/gtest.h>

#include <string>

#include "os/win32/win32_util.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon {
namespace {

class DownloadProgressViewTest : public ::testing::Test {
protected:
    DownloadProgressViewTest() {
        ui::WindowArgs args;
        args.title = L"メインウィンドウ";
        args.client_size = {600, 400};
        owner_.create(args);
        owner_.show();
    }
    // Runs after the test body, so a progress held there in a local variable is already destroyed
    // when its owner closes.
    ~DownloadProgressViewTest() override { owner_.close(); }

    // The factory is a local that ends with this call, so the returned progress has to work
    // without it. Its callbacks capture the fixture, which outlives the progress.
    std::unique_ptr<DownloadProgress> open() {
        DownloadProgressViews views([this](const DialogOwner*) { return owner_.hwnd(); });
        return views.open_download_progress(nullptr, [this] { ++cancels_; });
    }

    // Looks at direct children only and needs the whole caption to match; nullptr means no match.
    static HWND child_with_text(HWND window, const std::wstring& text) {
        for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            wchar_t caption[512]{};
            GetWindowTextW(c, caption, 512);
            if (text == caption) return c;
        }
        return nullptr;
    }

    ui::Window owner_;
    int cancels_ = 0;
};

TEST_F(DownloadProgressViewTest, TheOwnerTakesNoInputWhileItIsOpenAndAgainAfterwards) {
    auto progress = open();
    auto* view = static_cast<DownloadProgressView*>(progress.get());
    ASSERT_NE(view->hwnd(), nullptr);
    EXPECT_TRUE(IsWindowVisible(view->hwnd()));
    EXPECT_EQ(GetWindow(view->hwnd(), GW_OWNER), owner_.hwnd());
    EXPECT_FALSE(IsWindowEnabled(owner_.hwnd()));

    progress->show_address("https://www8.cao.go.jp/chosei/shukujitsu/shukujitsu.csv");
    EXPECT_NE(child_with_text(view->hwnd(), L"接続先: https://www8.cao.go.jp/chosei/shukujitsu/shukujitsu.csv"), nullptr);

    // Saved before close() so that IsWindow can be asked about the same handle afterwards.
    const HWND window = view->hwnd();
    progress->close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(owner_.hwnd()));
    progress.reset();
    EXPECT_TRUE(IsWindowEnabled(owner_.hwnd()));
    EXPECT_EQ(cancels_, 0) << "closing is no cancel";
}

TEST_F(DownloadProgressViewTest, TheButtonTheCloseBoxAndEscapeCancelOnce) {
    for (int way = 0; way < 3; ++way) {
        // The three ways share one fixture, so the count starts again for each.
        cancels_ = 0;
        auto progress = open();
        const HWND window = static_cast<DownloadProgressView*>(progress.get())->hwnd();
        switch (way) {
            case 0: SendMessageW(child_with_text(window, L"キャンセル"), BM_CLICK, 0, 0); break;
            case 1: SendMessageW(window, WM_CLOSE, 0, 0); break;
            // The dialog manager turns Escape into this same command.
            case 2: SendMessageW(window, WM_COMMAND, IDCANCEL, 0); break;
        }
        test::pump_for(50);
        EXPECT_EQ(cancels_, 1) << "way " << way;
        EXPECT_TRUE(IsWindow(window)) << "the owner of the download decides when it closes";
        // The window is still open after the first cancel, so a second request can reach it and
        // must leave the count at 1.
        SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(cancels_, 1) << "way " << way;
        progress.reset();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(IsWindowEnabled(owner_.hwnd()));
    }
}

TEST_F(DownloadProgressViewTest, OverAHiddenMainWindowItStillShowsOnTheScreen) {
    owner_.hide();
    auto progress = open();
    const HWND window = static_cast<DownloadProgressView*>(progress.get())->hwnd();
    EXPECT_TRUE(IsWindowVisible(window));
    RECT frame{};
    GetWindowRect(window, &frame);
    // The primary screen starts at 0,0, so these four bounds together require the whole frame to
    // lie on it.
    EXPECT_GE(frame.left, 0);
    EXPECT_GE(frame.top, 0);
    EXPECT_LE(frame.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(frame.bottom, GetSystemMetrics(SM_CYSCREEN));
}

}  // namespace
}  // namespace kairon
