#include "views/download_progress_view.h"

#include <algorithm>
#include <utility>

#include "os/win32/win32_util.h"
#include "ui/busy_bar.h"
#include "ui/button.h"
#include "ui/dpi.h"
#include "ui/layout.h"

namespace kairon {
namespace {

constexpr ui::Size minimum_size{440, 170};

ui::LabelStyle text_style(int points, bool bold, std::optional<ui::Color> foreground = std::nullopt) {
    ui::LabelStyle style = ui::theme().label;
    style.font = ui::FontSpec{L"Meiryo UI", points, bold};
    style.foreground = foreground;
    return style;
}

}  // namespace

DownloadProgressView::DownloadProgressView(HWND owner, std::function<void()> on_cancel)
    : owner_(owner), on_cancel_(std::move(on_cancel)) {
    ui::WindowArgs args;
    args.title = to_wide(DOWNLOAD_PROGRESS_TITLE);
    args.client_size = minimum_size;
    args.placement = ui::Placement::Explicit;
    args.owner = owner;
    window_.create(args);
    window_.on_close = [this] {
        cancel();
        return false;
    };
    window_.on_escape = [this] { cancel(); };
    // A window that cannot be built whole still shows the transfer and lets it be cancelled.
    ui::build_controls(window_, [this] { build(); });
    fit_and_place();
    // As a modal dialog would, but without a loop of its own: the download ends by itself.
    if (const ui::Window* owner_window = ui::window_from_hwnd(owner_); owner_window && ::IsWindowEnabled(owner_)) {
        ::EnableWindow(owner_, FALSE);
        disabled_owner_ = owner_window->lifetime().watch();
    }
    window_.show();
}

DownloadProgressView::~DownloadProgressView() { close(); }

void DownloadProgressView::build() {
    auto& column = window_.set_layout(ui::vertical_box());
    column.set_padding(ui::Insets{16, 14, 16, 12});
    column.add(window_.add<ui::Label>(ui::LabelArgs{
                   .text = L"内閣府のホームページから祝日CSVファイルをダウンロードしています。",
                   .style = text_style(10, true)}),
               {.align = ui::Alignment::Start});
    column.add(window_.add<ui::Label>(ui::LabelArgs{.text = L"しばらくお待ちください。", .style = text_style(10, false)}),
               {.align = ui::Alignment::Start});
    column.add(window_.add<ui::BusyBar>(ui::BusyBarArgs{.size = {400, 16}}),
               {.margin = {3, 8, 3, 6}, .align = ui::Alignment::Fill});
    address_ = &window_.add<ui::Label>(
        ui::LabelArgs{.text = L"接続先:", .style = text_style(9, false, ui::color("#555555"))});
    column.add(*address_, {.align = ui::Alignment::Start});
    ui::Button& cancel_button = window_.add<ui::Button>(ui::ButtonArgs{
        .text = L"キャンセル", .width_chars = 10, .on_click = [this] { cancel(); }});
    column.add(cancel_button, {.margin = {0, 10, 0, 0}, .align = ui::Alignment::End});
}

// Grows the window to its content (a long address, large fonts), and puts it over the owner.
void DownloadProgressView::fit_and_place() {
    if (!window_.hwnd()) return;
    const int dpi = window_.dpi();
    const ui::Size needed = window_.layout()->measure(dpi);
    const ui::Size size{std::max(minimum_size.width, ui::unscale(needed.width, dpi)),
                        std::max(minimum_size.height, ui::unscale(needed.height, dpi))};
    if (size != window_.client_size()) window_.set_client_size(size);
    if (owner_ && ::IsWindowVisible(owner_)) {
        window_.center_on(owner_);
    } else {
        window_.center_on();
    }
    window_.relayout();
}

void DownloadProgressView::show_address(const std::string& url) {
    if (!address_) return;  // not made when the window could not be built
    address_->set_text(L"接続先: " + to_wide(url));
    const ui::Size before = window_.client_size();
    fit_and_place();
    if (window_.client_size() == before) address_->request_layout();
}

void DownloadProgressView::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (on_cancel_) on_cancel_();
}

// Enabled again before this window goes, so that activation returns to the owner.
void DownloadProgressView::give_back_owner() {
    if (std::exchange(disabled_owner_, {})) ::EnableWindow(owner_, TRUE);
}

void DownloadProgressView::close() {
    cancelled_ = true;  // nothing more to cancel once it is off the screen
    give_back_owner();
    window_.close();
}

}  // namespace kairon
