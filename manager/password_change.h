// The password change dialog's flow: asking for the current password first, setting, changing
// or removing it in the registry at once, and the first-launch offer while its flag file exists.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth_dialog.h"
#include "guard_channel.h"
#include "change_tracking.h"
#include "crypto.h"
#include "history_file.h"
#include "password_store.h"
#include "ports.h"
#include "secret.h"
#include "ui_ports.h"

namespace kairon {

class PasswordChangeScreen {
public:
    virtual ~PasswordChangeScreen() = default;

    // The dialog's reply to a press of its apply button: the dialog, which owns the boxes of the
    // change while `is_open` says it is still there, and `done`, which answers, perhaps later
    // (the new password is hashed off the event loop), whether the dialog closes; the dialog
    // takes no input meanwhile.
    struct PasswordDialogReply {
        const DialogOwner* dialog = nullptr;
        std::function<bool()> is_open;
        std::function<void(bool close)> done;
    };
    // `apply` gets the two entries and the reply; `cancel` is the cancel button. The close button
    // closes the dialog without either.
    struct PasswordDialogHandlers {
        std::function<void(const PasswordDialogReply& reply, std::shared_ptr<SecretText> new_password,
                           std::shared_ptr<SecretText> confirmation)>
            apply;
        std::function<void()> cancel;
    };
    // The password change dialog, modal over the main window until it closes.
    virtual void run_password_change_dialog(const PasswordDialogHandlers& handlers) = 0;
};

struct PasswordChangeServices {
    MessageBoxes& messages;
    PasswordChangeScreen& screen;
    AuthServices auth;
    HistoryWriter& history;
    // In protected mode the current password is checked by the guard, which also records the
    // change (the store then hands the new one to it).
    std::shared_ptr<GuardChannel> guard = nullptr;
};

class PasswordChange {
public:
    // `password_hash` is the editable settings' hash, which a change replaces.
    PasswordChange(std::string& password_hash, ChangeMarker& changes, std::filesystem::path first_launch_prompt_path,
                   PasswordChangeServices services)
        : password_hash_(password_hash),
          changes_(changes),
          first_launch_prompt_path_(std::move(first_launch_prompt_path)),
          services_(std::move(services)) {}
    PasswordChange(const PasswordChange&) = delete;
    PasswordChange& operator=(const PasswordChange&) = delete;

    // "設定・変更" asks for the current password first, when one is set; the first-launch offer
    // (`is_initial_setup`) does not, and uses up its flag file when left through its buttons.
    void show_password_change_dialog(bool is_initial_setup = false);
    // The first-launch offer, while its flag file exists: only deletes it when a password is set.
    void show_initial_password_prompt();
    const std::filesystem::path& first_launch_prompt_path() const { return first_launch_prompt_path_; }

private:
    using PasswordDialogReply = PasswordChangeScreen::PasswordDialogReply;
    void apply_password_change(const PasswordDialogReply& reply, const std::shared_ptr<SecretText>& new_password,
                               const std::shared_ptr<SecretText>& confirmation, bool is_initial_setup,
                               const std::string& current_hash);
    void hash_new_password(const PasswordDialogReply& reply, const std::shared_ptr<SecretText>& new_password,
                           bool is_initial_setup);
    void finish_password_change(const PasswordDialogReply& reply, std::optional<std::string> hash, bool is_initial_setup);
    void remove_password(const PasswordDialogReply& reply);
    bool _save_password_hash_to_registry(const std::string& hash_value);
    void delete_first_launch_flag();
    MessageResult box(const PasswordDialogReply& reply, MessageKind kind, const std::string& title, const std::string& text);

    std::string& password_hash_;
    ChangeMarker& changes_;
    std::filesystem::path first_launch_prompt_path_;
    PasswordChangeServices services_;
};

}  // namespace kairon
