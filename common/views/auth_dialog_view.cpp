/*
 * Asks for a password in a dialog and returns true only when an attempt was accepted.
 * AuthDialogView::run_auth_dialog builds an AuthDialog on the stack for each call, so nothing
 * carries over from one dialog to the next. Pressing the first button or Return hands the typed
 * text to the caller's PasswordAttempt, and its outcome comes back to answer(), which either ends
 * the dialog or shows the refusal and lets the person try again. The focus timers and that outcome
 * can arrive late, so their callbacks are guarded by the window's lifetime.
 */
#include "views/auth_dialog_view.h"

#include <memory>

#include "os/win32/win32_util.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/dpi.h"
#include "ui/entry.h"
#include "ui/focus.h"
#include "ui/label.h"
#include "ui/layout.h"
#include "ui/window.h"

namespace kairon {
namespace {

constexpr ui::Size dialog_size{340, 180};

// Rounds towards minus infinity, where plain C++ division rounds towards zero: -141 / 2 gives -70
// with a remainder, so the result becomes -71. It matters when the dialog is larger than its
// parent. The divisor must not be 0.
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
    // An all-zero rectangle, which place_window passes for a hidden or absent owner, fails this
    // test and selects the screen. A parent with left 100 and width 800 puts a 340 wide dialog at
    // 100 + 230 = 330.
    if (parent_width > 1 && parent_height > 1) {
        position.x = parent.left + floor_div(parent_width - dialog.cx, 2);
        position.y = parent.top + floor_div(parent_height - dialog.cy, 2);
    } else {
        position.x = floor_div(screen.cx - dialog.cx, 2);
        position.y = floor_div(screen.cy - dialog.cy, 2);
    }
    // A small parent near the edge gives a negative result: left 20 and width 100 with a 340 wide
    // dialog make 20 - 120 = -100, which becomes 0.
    if (position.x < 0) position.x = 0;
    if (position.y < 0) position.y = 0;
    return position;
}

namespace {

enum Result { refused = 0, passed = 1 };

// The dialog: the message, the masked entry, the red error line and the two buttons. Each
// attempt is checked off the event loop; meanwhile the entry and the buttons take no input, and
// further presses of Return are dropped.
class AuthDialog : public ui::Dialog {
public:
    AuthDialog(Timers& timers, const AuthDialogStyle& style, const std::string& message, const PasswordAttempt& attempt)
        : timers_(timers), style_(style), message_(message), attempt_(attempt) {}
    ~AuthDialog() override {
        timers_.cancel_timer(again_);
        timers_.cancel_timer(topmost_off_);
    }

    bool run(HWND parent) {
        ui::DialogArgs args;
        args.title = to_wide(AUTH_DIALOG_TITLE);
        args.client_size = dialog_size;
        args.resizable = true;
        // The same as the starting size, so the person can enlarge the dialog but not shrink it
        // below its layout.
        args.min_client_size = dialog_size;
        args.owner = parent;
        args.placement = ui::Placement::Explicit;
        return ui::Dialog::run(args, refused) == passed;
    }

protected:
    void build() override;
    void place_window(const ui::DialogArgs& args) override;
    void on_shown() override;

private:
    void try_password();
    void answer(const AttemptOutcome& outcome);
    void set_input_enabled(bool enabled);
    void bring_forward();

    Timers& timers_;
    AuthDialogStyle style_;
    std::string message_;
    PasswordAttempt attempt_;
    // The four control pointers are null until build() has run; the other methods use them
    // unchecked.
    ui::Entry* entry_ = nullptr;
    ui::Label* error_line_ = nullptr;
    ui::Button* ok_button_ = nullptr;
    ui::Button* cancel_button_ = nullptr;
    // True from the start of an attempt until answer() receives its outcome.
    bool checking_ = false;
    TimerId again_ = 0;
    TimerId topmost_off_ = 0;
};

void AuthDialog::build() {
    ui::Window& dialog = window();
    auto& column = dialog.set_layout(ui::vertical_box());
    ui::LabelArgs message_args;
    message_args.text = to_wide(message_);
    message_args.style.font = ui::FontSpec{L"Meiryo UI", 10, false};
    column.add(dialog.add<ui::Label>(message_args), {.margin = {0, 10, 0, 10}});

    auto& row = column.add(ui::horizontal_box(), {.margin = {20, 2, 20, 2}, .align = ui::Alignment::Fill});
    ui::LabelArgs caption_args;
    caption_args.text = L"パスワード:";
    caption_args.width_chars = 10;
    row.add(dialog.add<ui::Label>(caption_args));
    ui::EntryArgs entry_args;
    entry_args.masked = true;
    entry_args.width_chars = 10;
    entry_ = &dialog.add<ui::Entry>(entry_args);
    row.add(*entry_, {.expand = 1});

    ui::LabelArgs error_args;
    error_args.style.foreground = ui::Color::parse("red");
    error_args.alignment = ui::TextAlignment::Center;
    // The guard's wait ("パスワードの入力が多すぎます。…") takes two lines.
    error_args.wrap_width = dialog_size.width - 20;
    error_line_ = &dialog.add<ui::Label>(error_args);
    // The line starts without text; answer() fills it after a refusal.
    column.add(*error_line_, {.margin = {0, 4, 0, 0}, .align = ui::Alignment::Fill});

    auto& buttons = column.add(ui::horizontal_box(), {.margin = {0, 10, 0, 10}});
    const ui::Insets side{style_.button_side_space, 0, style_.button_side_space, 0};
    ui::ButtonArgs ok_args;
    ok_args.text = L"認証";
    ok_args.on_click = [this] { try_password(); };
    ok_button_ = &dialog.add<ui::Button>(ok_args);
    buttons.add(*ok_button_, {.margin = side});
    ui::ButtonArgs cancel_args;
    cancel_args.text = L"キャンセル";
    cancel_args.on_click = [this] { end(refused); };
    cancel_button_ = &dialog.add<ui::Button>(cancel_args);
    buttons.add(*cancel_button_, {.margin = side});
    if (style_.return_anywhere) {
        // The window's handler gets a Return that no control has taken. A default button would
        // come before it, and build() sets none.
        dialog.on_return = [this] { try_password(); };
    } else {
        entry_->on_return = [this] { try_password(); };
    }
    // The typed password goes with the window, or once its check is over.
    dialog.on_destroy = [entry = entry_] { entry->wipe(); };
}

// Centred on the parent's client area, or on the screen when the parent is not laid out (or is
// the hidden main window), never at negative coordinates.
void AuthDialog::place_window(const ui::DialogArgs& args) {
    RECT parent_client{};
    if (args.owner && IsWindowVisible(args.owner) && GetClientRect(args.owner, &parent_client)) {
        MapWindowPoints(args.owner, nullptr, reinterpret_cast<POINT*>(&parent_client), 2);
    }
    // The layout size is in pixels at 96 DPI and the position in device pixels: at 144 DPI, 340 ×
    // 180 becomes 510 × 270.
    const ui::Size device = ui::scale(dialog_size, window().dpi());
    const POINT position = auth_dialog_position(parent_client, SIZE{device.width, device.height},
                                                SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    window().move_to({position.x, position.y});
    // Lasts only until the second timer of on_shown() fires.
    window().set_topmost(true);
}

void AuthDialog::on_shown() {
    bring_forward();
    // The focus timers and the checks may come after the dialog is gone.
    const ui::Lifetime& lifetime = window().lifetime();
    // The second raise, at 100, comes before topmost ends at 300, so it still happens while the
    // dialog is above ordinary windows.
    again_ = timers_.start_timer(100, lifetime.guard([this] { bring_forward(); }));
    topmost_off_ = timers_.start_timer(300, lifetime.guard([this] { window().set_topmost(false); }));
}

void AuthDialog::bring_forward() {
    window().raise();
    ui::force_focus(window().hwnd(), entry_->hwnd());
}

void AuthDialog::set_input_enabled(bool enabled) {
    entry_->set_enabled(enabled);
    ok_button_->set_enabled(enabled);
    cancel_button_->set_enabled(enabled);
}

// Return held down sends a stream of presses; those that come while a check runs are dropped.
void AuthDialog::try_password() {
    if (checking_) return;
    // Set, like the disabled input below, before attempt_ is called: an outcome delivered during
    // that very call then finds the state it has to undo.
    checking_ = true;
    std::wstring typed = entry_->text();
    // Shared ownership lets the check keep the secret after the dialog has gone.
    auto secret = std::make_shared<SecretText>(to_utf8(typed));
    ::SecureZeroMemory(typed.data(), typed.capacity() * sizeof(wchar_t));
    set_input_enabled(false);
    attempt_(std::move(secret), window().lifetime().guard([this](const AttemptOutcome& outcome) { answer(outcome); }));
}

void AuthDialog::answer(const AttemptOutcome& outcome) {
    checking_ = false;
    // Wiped whatever the outcome, so a refused password must be typed again from the start.
    entry_->wipe();
    if (outcome.passed) {
        end(passed);
        return;
    }
    // Must come before force_focus, since a disabled window cannot take keyboard input.
    set_input_enabled(true);
    error_line_->set_text(to_wide(outcome.refusal));
    // The new text may need more lines than the old one, so the column has to be laid out again.
    error_line_->request_layout();
    ui::force_focus(window().hwnd(), entry_->hwnd());
}

}  // namespace

// `timers` is kept by reference and must outlive this view and its dialogs.
AuthDialogView::AuthDialogView(Timers& timers, AuthDialogStyle style, std::function<HWND(const DialogOwner*)> window_of)
    : timers_(timers), style_(style), window_of_(std::move(window_of)) {}

bool AuthDialogView::run_auth_dialog(const DialogOwner* parent, const std::string& message, const PasswordAttempt& attempt) {
    AuthDialog dialog(timers_, style_, message, attempt);
    return dialog.run(window_of_(parent));
}

}  // namespace kairon
