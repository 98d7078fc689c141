#include "views/auth_dialog_view.h"

#include <memory>

#include "os/win32/win32_util.h"
#include "ui/button.h"
#include "ui/dpi.h"
#include "ui/entry.h"
#include "ui/focus.h"
#include "ui/label.h"
#include "ui/layout.h"
#include "ui/window.h"

namespace kairon {
namespace {

constexpr ui::Size dialog_size{340, 180};

int floor_div(int value, int divisor) {
    int quotient = value / divisor;
    if (value % divisor != 0 && (value < 0) != (divisor < 0)) --quotient;
    return quotient;
}

}  // namespace

POINT auth_dialog_position(const RECT& parent, SIZE dialog, SIZE screen) {
    const int parent_width = parent.right - parent.left;
    const int parent_height = parent.bottom - parent.top;
    POINT position;
    if (parent_width > 1 && parent_height > 1) {
        position.x = parent.left + floor_div(parent_width - dialog.cx, 2);
        position.y = parent.top + floor_div(parent_height - dialog.cy, 2);
    } else {
        position.x = floor_div(screen.cx - dialog.cx, 2);
        position.y = floor_div(screen.cy - dialog.cy, 2);
    }
    if (position.x < 0) position.x = 0;
    if (position.y < 0) position.y = 0;
    return position;
}

AuthDialogView::AuthDialogView(Timers& timers, AuthDialogStyle style, std::function<HWND(const Window*)> window_of)
    : timers_(timers), style_(style), window_of_(std::move(window_of)) {}

bool AuthDialogView::run_auth_dialog(const Window* parent, const std::string& message, const PasswordAttempt& attempt) {
    const HWND parent_hwnd = window_of_(parent);
    ui::Window dialog;
    ui::WindowArgs args;
    args.title = to_wide(AUTH_DIALOG_TITLE);
    args.client_size = dialog_size;
    args.resizable = true;
    args.min_client_size = dialog_size;
    args.placement = ui::Placement::Explicit;
    args.owner = parent_hwnd;
    dialog.create(args);

    auto& column = dialog.set_layout(ui::vertical_box());
    ui::LabelArgs message_args;
    message_args.text = to_wide(message);
    message_args.style.font = ui::FontSpec{L"Meiryo UI", 10, false};
    column.add(dialog.add<ui::Label>(message_args), {{0, 10, 0, 10}, ui::Alignment::Center, 0});

    auto& row = column.add(ui::horizontal_box(), {{20, 2, 20, 2}, ui::Alignment::Fill, 0});
    ui::LabelArgs caption_args;
    caption_args.text = L"パスワード:";
    caption_args.width_chars = 10;
    row.add(dialog.add<ui::Label>(caption_args), {{}, ui::Alignment::Center, 0});
    ui::EntryArgs entry_args;
    entry_args.masked = true;
    entry_args.width_chars = 10;
    ui::Entry& entry = dialog.add<ui::Entry>(entry_args);
    row.add(entry, {{}, ui::Alignment::Center, 1});

    ui::LabelArgs error_args;
    error_args.style.foreground = ui::Color::parse("red");
    error_args.alignment = ui::TextAlignment::Center;
    ui::Label& error_line = dialog.add<ui::Label>(error_args);
    column.add(error_line, {{0, 4, 0, 0}, ui::Alignment::Fill, 0});

    auto& buttons = column.add(ui::horizontal_box(), {{0, 10, 0, 10}, ui::Alignment::Center, 0});
    const ui::Insets side{style_.button_side_space, 0, style_.button_side_space, 0};
    ui::Button* ok_button = nullptr;
    ui::Button* cancel_button = nullptr;

    // Checks and focus timers may outlive the dialog: they check that it is still there. The typed
    // password goes with it, or once its check is over.
    auto alive = std::make_shared<bool>(true);
    dialog.add_destroy_callback([alive, &entry] {
        *alive = false;
        entry.wipe();
    });

    bool result = false;
    bool checking = false;
    auto set_input_enabled = [&](bool enabled) {
        entry.set_enabled(enabled);
        ok_button->set_enabled(enabled);
        cancel_button->set_enabled(enabled);
    };
    auto answer = [&, alive](bool passed) {
        if (!*alive) return;
        checking = false;
        entry.wipe();
        if (passed) {
            result = true;
            dialog.close();
            return;
        }
        set_input_enabled(true);
        error_line.set_text(to_wide(WRONG_PASSWORD_TEXT));
        error_line.request_layout();
        ui::force_focus(dialog.hwnd(), entry.hwnd());
    };
    // Return held down sends a stream of presses; those that come while a check runs are dropped.
    auto try_password = [&] {
        if (checking) return;
        checking = true;
        std::wstring typed = entry.text();
        auto secret = std::make_shared<SecretText>(to_utf8(typed));
        ::SecureZeroMemory(typed.data(), typed.capacity() * sizeof(wchar_t));
        set_input_enabled(false);
        attempt(std::move(secret), answer);
    };
    ui::ButtonArgs ok_args;
    ok_args.text = L"認証";
    ok_args.on_click = try_password;
    ok_button = &dialog.add<ui::Button>(ok_args);
    buttons.add(*ok_button, {side, ui::Alignment::Center, 0});
    ui::ButtonArgs cancel_args;
    cancel_args.text = L"キャンセル";
    cancel_args.on_click = [&] { dialog.close(); };
    cancel_button = &dialog.add<ui::Button>(cancel_args);
    buttons.add(*cancel_button, {side, ui::Alignment::Center, 0});
    if (style_.return_anywhere) {
        dialog.on_return = try_password;
    } else {
        entry.on_return = try_password;
    }

    // Place it once its size is known: centred on the parent's client area, or on the screen
    // when the parent is not laid out (or is the hidden main window).
    dialog.relayout();
    RECT parent_client{};
    if (parent_hwnd && IsWindowVisible(parent_hwnd) && GetClientRect(parent_hwnd, &parent_client)) {
        MapWindowPoints(parent_hwnd, nullptr, reinterpret_cast<POINT*>(&parent_client), 2);
    }
    const ui::Size device = ui::scale(dialog_size, dialog.dpi());
    const POINT position =
        auth_dialog_position(parent_client, SIZE{device.width, device.height},
                             SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    dialog.move_to({position.x, position.y});
    dialog.set_topmost(true);
    dialog.show();

    auto bring_forward = [&dialog, &entry, alive] {
        if (!*alive) return;
        dialog.raise();
        ui::force_focus(dialog.hwnd(), entry.hwnd());
    };
    bring_forward();
    const TimerId again = timers_.start_timer(100, bring_forward);
    const TimerId topmost_off = timers_.start_timer(300, [&dialog, alive] {
        if (*alive) dialog.set_topmost(false);
    });

    dialog.run_modal();
    timers_.cancel_timer(again);
    timers_.cancel_timer(topmost_off);
    return result;
}

}  // namespace kairon
