// The password change dialog: two masked entries and the buttons to apply or cancel.
#pragma once

#include "kairon_app.h"
#include "ui/dialog.h"
#include "ui/entry.h"

namespace kairon {

class PasswordChangeDialog : public ui::Dialog, public Window {
public:
    explicit PasswordChangeDialog(const KaironScreen::PasswordDialogHandlers& handlers) : handlers_(handlers) {}
    // Modal over the owner until applied, cancelled or closed.
    void run(HWND owner);

protected:
    void build() override;
    void on_shown() override;

private:
    void apply();
    // The typed texts go as soon as they are no longer needed.
    void wipe_entries();

    KaironScreen::PasswordDialogHandlers handlers_;
    ui::Entry* new_password_ = nullptr;
    ui::Entry* confirmation_ = nullptr;
};

}  // namespace kairon
