#include "password_change_dialog.h"

#include "os/win32/win32_util.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/layout.h"

namespace kairon {
namespace {

enum Result { closed, finished };

void wipe(std::string& text) {
    SecureZeroMemory(text.data(), text.size());
    text.clear();
}

void wipe(std::wstring& text) {
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

}  // namespace

void PasswordChangeDialog::run(HWND owner) {
    ui::DialogArgs args;
    args.title = L"パスワード変更・解除";
    args.client_size = {400, 200};
    args.owner = owner;
    ui::Dialog::run(args, closed);
    wipe_entries();
}

void PasswordChangeDialog::build() {
    ui::Window& dialog = window();
    auto& column = dialog.set_layout(ui::vertical_box());
    ui::LabelArgs message;
    message.text = L"新しいパスワードを入力してください。\n空欄のまま保存するとパスワード保護が解除されます。";
    message.style.font = ui::FontSpec{L"Meiryo UI", 10, false};
    message.alignment = ui::TextAlignment::Center;
    column.add(dialog.add<ui::Label>(message), {{0, 10, 0, 10}, ui::Alignment::Center, 0});

    auto entry_line = [&](const wchar_t* caption) -> ui::Entry& {
        auto& line = column.add(ui::horizontal_box(), {{20, 2, 20, 2}, ui::Alignment::Fill, 0});
        ui::LabelArgs label;
        label.text = caption;
        label.width_chars = 15;
        line.add(dialog.add<ui::Label>(label), {{}, ui::Alignment::Center, 0});
        ui::EntryArgs entry;
        entry.masked = true;
        entry.width_chars = 10;
        ui::Entry& created = dialog.add<ui::Entry>(entry);
        line.add(created, {{}, ui::Alignment::Center, 1});
        return created;
    };
    new_password_ = &entry_line(L"新しいパスワード:");
    confirmation_ = &entry_line(L"確認用パスワード:");

    auto& buttons = column.add(ui::horizontal_box(), {{0, 10, 0, 10}, ui::Alignment::Center, 0});
    ui::ButtonArgs apply_args;
    apply_args.text = L"設定・変更を適用";
    apply_args.on_click = [this] { apply(); };
    buttons.add(dialog.add<ui::Button>(apply_args), {{10, 0, 10, 0}, ui::Alignment::Center, 0});
    ui::ButtonArgs cancel_args;
    cancel_args.text = L"キャンセル";
    cancel_args.on_click = [this] {
        if (handlers_.cancel) handlers_.cancel();
        end(finished);
    };
    ui::Button& cancel = dialog.add<ui::Button>(cancel_args);
    buttons.add(cancel, {{10, 0, 10, 0}, ui::Alignment::Center, 0});
    set_cancel_button(cancel);
}

void PasswordChangeDialog::on_shown() {
    if (new_password_) new_password_->focus();
}

void PasswordChangeDialog::apply() {
    std::wstring typed_new = new_password_->text();
    std::wstring typed_confirmation = confirmation_->text();
    std::string new_password = to_utf8(typed_new);
    std::string confirmation = to_utf8(typed_confirmation);
    wipe(typed_new);
    wipe(typed_confirmation);
    const bool close = handlers_.apply && handlers_.apply(this, new_password, confirmation);
    wipe(new_password);
    wipe(confirmation);
    if (close) end(finished);
}

void PasswordChangeDialog::wipe_entries() {
    for (ui::Entry* entry : {new_password_, confirmation_}) {
        if (entry && entry->hwnd()) entry->wipe();
    }
}

}  // namespace kairon
