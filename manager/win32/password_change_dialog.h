// The password change dialog: two masked entries and the buttons to apply or cancel.
#pragma once

#include "kairon_app.h"
#include "ui/dialog.h"
#include "ui/button.h"
#include "ui/entry.h"

#include <memory>

namespace kairon {

class PasswordChangeDialog : public ui::Dialog, public DialogOwner {
public:
    explicit PasswordChangeDialog(const KaironScreen::PasswordDialogHandlers& handlers) : handlers_(handlers) {}
    // Modal over the owner until applied, cancelled or closed.
    void run(HWND owner);

protected:
    void build() override;
    void on_shown() override;
    void on_close_button() override;

private:
    void apply();
    // While the new password is hashed the dialog takes no input.
    void set_busy(bool busy);

    KaironScreen::PasswordDialogHandlers handlers_;
    ui::Entry* new_password_ = nullptr;
    ui::Entry* confirmation_ = nullptr;
    ui::Button* apply_button_ = nullptr;
    ui::Button* cancel_button_ = nullptr;
    bool busy_ = false;
};

}  // namespace kairon
