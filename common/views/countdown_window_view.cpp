#include "views/countdown_window_view.h"

#include <algorithm>

#include "os/win32/win32_util.h"
#include "ui/dpi.h"
#include "ui/layout.h"

namespace kairon {
namespace {

const ui::Color background = ui::color("#F0F0F0");
constexpr ui::Size window_size{500, 300};

ui::LabelStyle label_style(int points, bool bold, std::optional<ui::Color> foreground = std::nullopt) {
    ui::LabelStyle style = ui::theme().label;
    style.font = ui::FontSpec{L"Meiryo UI", points, bold};
    style.foreground = foreground;
    style.background = background;
    return style;
}

ui::Point centred(ui::Size device) {
    return {GetSystemMetrics(SM_CXSCREEN) / 2 - device.width / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - device.height / 2};
}

}  // namespace

// With large fonts (or a font wider than the one the size was made for) the texts would not fit
// in 500 × 300 and the lower buttons would be cut off: the window then grows to its content.
void CountdownWindowView::grow_to_fit() {
    const int dpi = window_.dpi();
    const ui::Size needed = outer_->measure(dpi);
    const ui::Size grown{std::max(window_size.width, ui::unscale(needed.width, dpi)),
                         std::max(window_size.height, ui::unscale(needed.height, dpi))};
    if (grown == window_size) return;
    window_.set_client_size(grown);
    window_.move_to(centred(ui::scale(grown, dpi)));
    window_.relayout();
}

CountdownWindowView::CountdownWindowView(const CountdownWindowContent& content, const CountdownButtons& buttons)
    : buttons_(buttons) {
    // Centred by the top-left corner, as (screen ÷ 2) − half the size.
    const int dpi = ui::system_dpi();
    const ui::Size device = ui::scale(window_size, dpi);
    ui::WindowArgs args;
    args.title = to_wide(LOCK_WINDOW_TITLE);
    args.client_size = window_size;
    args.placement = ui::Placement::Explicit;
    args.position = centred(device);
    args.background = background;
    // Topmost from its first appearance: made so only once shown, it would be seen for a moment
    // as an ordinary window that others may cover.
    args.topmost = true;
    // The window appears while the person may be typing in another program: no button has the
    // focus, so only a click, or Tab and then a key, acts.
    args.focus_first_control = false;
    window_.create(args);
    window_.on_close = [] { return false; };  // only the countdown's own ways out close it
    // A window that cannot be built whole shows what it has: the countdown and its action go on.
    if (ui::build_controls(window_, [&] { build(content); })) grow_to_fit();
    window_.show();
}

CountdownWindowView::~CountdownWindowView() { window_.close(); }

void CountdownWindowView::build(const CountdownWindowContent& content) {
    auto& outer = window_.add<ui::Frame>(ui::FrameArgs{.background = background, .inner_margin = ui::Insets::all(20)});
    outer_ = &outer;
    window_.set_layout(ui::vertical_box()).add(outer, {.align = ui::Alignment::Fill, .expand = 1});

    auto& inner = outer.add<ui::Frame>(ui::FrameArgs{.background = background});
    auto& centring = outer.set_layout(ui::vertical_box());
    centring.set_justify(ui::Alignment::Center);
    centring.add(inner);

    auto& stack = inner.set_layout(ui::vertical_box());
    auto& heading =
        inner.add<ui::Label>(ui::LabelArgs{.text = to_wide(content.heading), .style = label_style(14, true)});
    stack.add(heading, {.margin = {0, 0, 0, 10}});
    digits_ = &inner.add<ui::Label>(
        ui::LabelArgs{.text = to_wide(content.digits),
                      .style = label_style(48, true, content.is_test ? std::nullopt : ui::Color::parse("red"))});
    stack.add(*digits_, {.margin = {0, 10, 0, 10}});

    auto& actions = inner.add<ui::Frame>(ui::FrameArgs{.background = background});
    stack.add(actions, {.margin = {0, 10, 0, 10}});
    auto& rows = actions.set_layout(ui::vertical_box());
    if (!content.is_test) {
        auto& message = actions.add<ui::Label>(
            ui::LabelArgs{.text = L"延長する場合は延長時間を、設定変更画面へ移動する場合は解除を選んでください。",
                          .style = label_style(10, false)});
        rows.add(message, {.margin = {0, 0, 0, 5}});
        auto& grid = rows.add(std::make_unique<ui::Grid>());
        grid.set_row_gap(4);
        const std::pair<const wchar_t*, std::function<void()>> choices[] = {
            {L"10分延長", [this] { if (buttons_.extend) buttons_.extend(10); }},
            {L"30分延長", [this] { if (buttons_.extend) buttons_.extend(30); }},
            {L"1時間延長", [this] { if (buttons_.extend) buttons_.extend(60); }},
            {L"解除", [this] { if (buttons_.unlock) buttons_.unlock(); }},
        };
        for (int i = 0; i < 4; ++i) {
            ui::Button& button = add_button(actions, choices[i].first, choices[i].second);
            grid.add(button, ui::GridCell{.row = i / 2, .column = i % 2, .margin = {4, 0, 4, 0},
                                          .horizontal = ui::Alignment::Fill});
        }
    } else {
        auto& message = actions.add<ui::Label>(
            ui::LabelArgs{.text = L"カウントダウンを中断し、猶予期間を開始します。", .style = label_style(10, false)});
        rows.add(message, {.margin = {0, 0, 0, 5}});
        auto& warning = actions.add<ui::Label>(
            ui::LabelArgs{.text = L"【テスト】カウントダウンを中止するためのパスワードは不要です",
                          .style = label_style(10, true, ui::Color::parse("red"))});
        rows.add(warning, {.margin = {0, 0, 0, 5}});
        ui::Button& stop = add_button(actions, L"カウントダウン中止", [this] { if (buttons_.stop) buttons_.stop(); });
        rows.add(stop, {.margin = {10, 0, 10, 0}});
    }
    window_.relayout();
}

ui::Button& CountdownWindowView::add_button(ui::Container& parent, const wchar_t* text, std::function<void()> handler) {
    ui::ButtonArgs args;
    args.text = text;
    args.on_click = std::move(handler);
    return parent.add<ui::Button>(args);
}

void CountdownWindowView::set_digits(const std::string& digits) {
    if (!digits_) return;  // not made when the window could not be built
    digits_->set_text(to_wide(digits));
    digits_->request_layout();
}

void CountdownWindowView::raise() { window_.raise(); }

void CountdownWindowView::make_topmost() { window_.set_topmost(true); }

void CountdownWindowView::close() { window_.close(); }

}  // namespace kairon
