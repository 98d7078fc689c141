/*
 * Runs the password dialog from the check of the current password to the stored hash. An apply
 * press either ends at once in apply_password_change, goes to remove_password, or passes through
 * hash_new_password to finish_password_change. Both changing paths write to the store first and
 * touch password_hash_ after it accepts, so the two stay in step. Whichever path is taken,
 * reply.done must be called to release the waiting dialog: true closes it, false keeps it open for
 * another try.
 */
#include "password_change.h"

#include <system_error>
#include <utility>

#include "guard_auth.h"
#include "password.h"
#include "paths.h"

namespace kairon {

void PasswordChange::show_password_change_dialog(bool is_initial_setup) {
    // Initial setup fails both conditions, so it reaches the dialog without being asked for a
    // password. A refused or abandoned check returns before the dialog is shown.
    if (services_.guard && !is_initial_setup) {
        if (!show_guard_auth_dialog(GuardAuthServices{services_.auth.dialogs, services_.auth.tasks, services_.guard},
                                    PasswordPlace::change, nullptr)) {
            return;
        }
    } else if (!password_hash_.empty() && !is_initial_setup) {
        const auto refused = [this] { services_.history.append(history::PasswordRefused{PasswordPlace::change}); };
        if (!show_auth_dialog(services_.auth, password_hash_, nullptr, DEFAULT_AUTH_MESSAGE, refused)) return;
    }
    // Copied so that the apply handler judges empty entries by the hash in force when the dialog
    // opened.
    const std::string current_hash = password_hash_;
    PasswordChangeScreen::PasswordDialogHandlers handlers;
    handlers.apply = [this, is_initial_setup, current_hash](const PasswordDialogReply& reply,
                                                            std::shared_ptr<SecretText> new_password,
                                                            std::shared_ptr<SecretText> confirmation) {
        apply_password_change(reply, new_password, confirmation, is_initial_setup, current_hash);
    };
    handlers.cancel = [this, is_initial_setup] {
        if (is_initial_setup) delete_first_launch_flag();
    };
    services_.screen.run_password_change_dialog(handlers);
}

void PasswordChange::apply_password_change(const PasswordDialogReply& reply,
                                           const std::shared_ptr<SecretText>& new_password,
                                           const std::shared_ptr<SecretText>& confirmation, bool is_initial_setup,
                                           const std::string& current_hash) {
    if (new_password->view() != confirmation->view()) {
        box(reply, MessageKind::error, "エラー", "新しいパスワードと確認用パスワードが一致しません。");
        reply.done(false);
        return;
    }
    // The confirmation has served its purpose once the two match; new_password must survive until
    // it is hashed.
    confirmation->wipe();
    if (!new_password->empty()) return hash_new_password(reply, new_password, is_initial_setup);
    // Two empty entries get here. With a hash in force they ask for removal; without one they
    // change nothing and end in the information box.
    if (!current_hash.empty()) {
        if (box(reply, MessageKind::yes_no, "パスワード解除", "現在のパスワード設定を解除しますか？") != MessageResult::yes) {
            // Declining the removal still closes the dialog, with the password kept.
            reply.done(true);
            return;
        }
        remove_password(reply);
        return;
    }
    if (is_initial_setup) delete_first_launch_flag();
    box(reply, MessageKind::information, "情報", "パスワードは変更されていません。");
    reply.done(true);
}

// The slow hash runs off the event loop; the dialog waits for it without input.
void PasswordChange::hash_new_password(const PasswordDialogReply& reply, const std::shared_ptr<SecretText>& new_password,
                                       bool is_initial_setup) {
    // The work captures shared pointers and not this, so it touches no member while off the event
    // loop, and both objects live until it ends. The plain password is wiped as soon as its hash
    // exists.
    run_in_background<std::optional<std::string>>(
        services_.auth.tasks,
        [crypto = services_.auth.crypto, new_password] {
            std::optional<std::string> hash = make_password_hash(new_password->view(), *crypto);
            new_password->wipe();
            return hash;
        },
        [this, reply, is_initial_setup](std::optional<std::string> hash) {
            finish_password_change(reply, std::move(hash), is_initial_setup);
        });
}

// A registry that refuses the write keeps the password it holds, and so does the manager: its
// error is shown instead of the success, and the dialog stays open.
void PasswordChange::remove_password(const PasswordDialogReply& reply) {
    // An empty string is what the store holds for no password, matching the empty() tests on
    // password_hash_.
    if (!_save_password_hash_to_registry("")) {
        reply.done(false);
        return;
    }
    password_hash_.clear();
    if (!services_.guard) services_.history.append(history::PasswordRemoved{});
    box(reply, MessageKind::information, "成功", "パスワードが解除されました。");
    changes_.set_changed();
    reply.done(true);
}

// The hash may come after the dialog has gone (its owner closed meanwhile): its boxes are then
// not shown over a window that is no more.
void PasswordChange::finish_password_change(const PasswordDialogReply& reply, std::optional<std::string> hash,
                                            bool is_initial_setup) {
    // An empty std::function would throw when called, so it is tested first. A closed dialog
    // suppresses the boxes tied to it, but the hash is still saved.
    const bool dialog_open = reply.is_open && reply.is_open();
    if (!hash) {
        // Only a failing cryptographic provider gets here; nothing is changed.
        if (dialog_open) box(reply, MessageKind::error, "エラー", "パスワードハッシュの作成に失敗しました。");
        reply.done(false);
        return;
    }
    if (!_save_password_hash_to_registry(*hash)) {
        reply.done(false);
        return;
    }
    // The entry is chosen while password_hash_ still holds the old value: empty means a first
    // password, anything else a change. Assigning the new hash earlier would record a first
    // password as a change.
    if (services_.guard) {
        // recorded by the guard
    } else if (password_hash_.empty()) {
        services_.history.append(history::PasswordSet{});
    } else {
        services_.history.append(history::PasswordChanged{});
    }
    password_hash_ = *hash;
    if (is_initial_setup) delete_first_launch_flag();
    if (dialog_open) box(reply, MessageKind::information, "成功", "パスワードが設定されました。");
    changes_.set_changed();
    reply.done(true);
}

bool PasswordChange::_save_password_hash_to_registry(const std::string& hash_value) {
    const ErrorText error = services_.auth.store.save_password_hash(hash_value);
    if (!error) return true;
    services_.auth.console.print_line("Error saving password hash to registry: " + *error);
    // Shown without an owner, since the dialog may already be gone when a late hash is saved.
    services_.messages.show_message(
        nullptr, MessageKind::error, "エラー",
        "パスワードハッシュの保存に失敗しました。レジストリ書き込み権限を確認してください。\nエラー: " + *error);
    return false;
}

void PasswordChange::show_initial_password_prompt() {
    if (!path_exists(first_launch_prompt_path_)) return;
    if (!password_hash_.empty()) {
        delete_first_launch_flag();
        return;
    }
    // Closing the dialog by its close button runs neither handler, so the flag file stays and the
    // next call makes the offer again.
    show_password_change_dialog(true);
}

void PasswordChange::delete_first_launch_flag() {
    // With an error_code, remove does not throw, and a file already missing is no error. If the
    // file cannot be deleted, a later prompt finds it again.
    std::error_code ignored;
    std::filesystem::remove(first_launch_prompt_path_, ignored);
}

MessageResult PasswordChange::box(const PasswordDialogReply& reply, MessageKind kind, const std::string& title,
                                  const std::string& text) {
    // reply.dialog must still exist here. The callers that answer the press directly run while the
    // dialog waits; finish_password_change, which may run late, checks dialog_open first.
    return services_.messages.show_message(reply.dialog, kind, title, text);
}

}  // namespace kairon
