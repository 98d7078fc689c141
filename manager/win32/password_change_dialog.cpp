/*
 * Asks for a new password twice and passes both texts to the caller's apply handler as secrets.
 * build() makes the entries and buttons, and on_shown() puts the focus in the first entry. apply()
 * locks the dialog and hands over a reply object; the handler's call to its done function unlocks
 * the dialog and either ends it or leaves it open for another try. The two entries are not
 * compared here, nor is an empty one refused.
 */
#include "password_change_dialog.h"

#include "os/win32/win32_util.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/layout.h"

namespace kairon {
namespace {

// run() starts the dialog with closed and both buttons end it with finished, but run() returns
// nothing, so its caller learns the outcome only through the handlers.
enum Result { closed, finished };

// Zeroing must come before clear(), which only resets the length and would leave the characters in
// memory.
void wipe(std::wstring& text) {
    SecureZeroMemory(text.data(), text.capacity() * sizeof(wchar_t));
    text.clear();
}

// The entry's text as a secret in UTF-8; the wide copy is wiped on the way.
std::shared_ptr<SecretText> secret_of(const ui::Entry& entry) {
    std::wstring typed = entry.text();
    auto secret = std::make_shared<SecretText>(to_utf8(typed));
    wipe(typed);
    return secret;
}

}  // namespace

void PasswordChangeDialog::run(HWND owner) {
    ui::DialogArgs args;
    args.title = L"パスワード変更・解除";
    args.client_size = {400, 200};
    args.owner = owner;
    ui::Dialog::run(args, closed);
}

void PasswordChangeDialog::build() {
    ui::Window& dialog = window();
    auto& column = dialog.set_layout(ui::vertical_box());
    ui::LabelArgs message;
    message.text = L"新しいパスワードを入力してください。\n空欄のまま保存するとパスワード保護が解除されます。";
    message.style.font = ui::FontSpec{L"Meiryo UI", 10, false};
    message.alignment = ui::TextAlignment::Center;
    column.add(dialog.add<ui::Label>(message), {.margin = {0, 10, 0, 10}});

    auto entry_line = [&](const wchar_t* caption) -> ui::Entry& {
        auto& line = column.add(ui::horizontal_box(), {.margin = {20, 2, 20, 2}, .align = ui::Alignment::Fill});
        ui::LabelArgs label;
        label.text = caption;
        label.width_chars = 15;
        line.add(dialog.add<ui::Label>(label));
        ui::EntryArgs entry;
        entry.masked = true;
        entry.width_chars = 10;
        ui::Entry& created = dialog.add<ui::Entry>(entry);
        line.add(created, {.expand = 1});
        return created;
    };
    new_password_ = &entry_line(L"新しいパスワード:");
    confirmation_ = &entry_line(L"確認用パスワード:");

    auto& buttons = column.add(ui::horizontal_box(), {.margin = {0, 10, 0, 10}});
    ui::ButtonArgs apply_args;
    apply_args.text = L"設定・変更を適用";
    apply_args.on_click = [this] { apply(); };
    apply_button_ = &dialog.add<ui::Button>(apply_args);
    buttons.add(*apply_button_, {.margin = {10, 0, 10, 0}});
    ui::ButtonArgs cancel_args;
    cancel_args.text = L"キャンセル";
    cancel_args.on_click = [this] {
        if (handlers_.cancel) handlers_.cancel();
        end(finished);
    };
    cancel_button_ = &dialog.add<ui::Button>(cancel_args);
    buttons.add(*cancel_button_, {.margin = {10, 0, 10, 0}});
    set_cancel_button(*cancel_button_);
}

void PasswordChangeDialog::on_shown() { new_password_->focus(); }

void PasswordChangeDialog::on_close_button() {
    // While busy the close request is dropped, so the dialog stays until done has been called.
    if (!busy_) ui::Dialog::on_close_button();
}

void PasswordChangeDialog::set_busy(bool busy) {
    busy_ = busy;
    for (ui::Control* control : std::initializer_list<ui::Control*>{new_password_, confirmation_, apply_button_, cancel_button_}) {
        control->set_enabled(!busy);
    }
}

void PasswordChangeDialog::apply() {
    if (busy_ || !handlers_.apply) return;
    // Locked before the handler is called: if it calls done at once, the unlocking there must come
    // last.
    set_busy(true);
    KaironScreen::PasswordDialogReply reply;
    reply.dialog = this;
    // Holds a watch on the window's lifetime, not the dialog pointer, to tell whether the window
    // is still there.
    reply.is_open = [open = window().lifetime().watch()] { return static_cast<bool>(open); };
    reply.done = window().lifetime().guard([this](bool close) {
        // Enabling comes before focus(), since a disabled window cannot take the keyboard focus.
        set_busy(false);
        if (close) {
            end(finished);
        } else {
            new_password_->focus();
        }
    });
    handlers_.apply(reply, secret_of(*new_password_), secret_of(*confirmation_));
}

}  // namespace kairon
