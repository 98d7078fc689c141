// The small window that shows a holiday download under way, with its cancel button. Its owner
// takes no input while it is open, but goes on repainting, and timers keep firing.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "core/holiday_download.h"
#include "ui/label.h"
#include "ui/window.h"

namespace kairon {

inline constexpr const char* DOWNLOAD_PROGRESS_TITLE = "祝日ファイルのダウンロード";

class DownloadProgressView final : public DownloadProgress {
public:
    // Opens the window, shown, over `owner` (centred on it when it is visible, else on the screen).
    DownloadProgressView(HWND owner, std::function<void()> on_cancel);
    ~DownloadProgressView() override;

    void show_address(const std::string& url) override;
    void close() override;
    HWND hwnd() const { return window_.hwnd(); }

private:
    void build();
    void fit_and_place();
    void cancel();
    void give_back_owner();

    ui::Window window_;
    ui::Label* address_ = nullptr;
    HWND owner_ = nullptr;
    // While the owner is disabled: whether it is still there.
    ui::Lifetime::Watch disabled_owner_;
    bool cancelled_ = false;
    std::function<void()> on_cancel_;
};

class DownloadProgressViews final : public DownloadProgressScreen {
public:
    // `window_of` gives the HWND of an owner, and of the main window for null.
    explicit DownloadProgressViews(std::function<HWND(const DialogOwner*)> window_of) : window_of_(std::move(window_of)) {}

    std::unique_ptr<DownloadProgress> open_download_progress(const DialogOwner* owner,
                                                             std::function<void()> on_cancel) override {
        return std::make_unique<DownloadProgressView>(window_of_ ? window_of_(owner) : nullptr, std::move(on_cancel));
    }

private:
    std::function<HWND(const DialogOwner*)> window_of_;
};

}  // namespace kairon
