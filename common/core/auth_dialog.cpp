#include "auth_dialog.h"

#include <optional>

#include "password.h"

namespace kairon {
namespace {

// What the checks of one dialog hand back to it; checks that finish after it has closed find it
// closed and change nothing.
struct DialogSession {
    bool open = true;
    std::optional<std::string> salted_replacement;
};

void replace_legacy_hash(const AuthServices& services, std::string& password_hash, const std::string& salted) {
    if (const ErrorText error = services.store.save_password_hash(salted)) {
        services.console.print_line("Error saving password hash to registry: " + *error);
        return;
    }
    password_hash = salted;
}

}  // namespace

bool show_auth_dialog(const AuthServices& services, std::string& password_hash, const DialogOwner* parent,
                      const std::string& message, std::function<void()> on_refused) {
    if (password_hash.empty()) return true;
    auto session = std::make_shared<DialogSession>();
    const std::string stored = password_hash;
    const PasswordAttempt attempt = [&services, session, stored, &on_refused](std::shared_ptr<SecretText> entry,
                                                                              std::function<void(AttemptOutcome)> done) {
        run_in_background<PasswordCheck>(
            services.tasks,
            [entry, stored, crypto = services.crypto] {
                PasswordCheck check = check_password(entry->view(), stored, *crypto);
                entry->wipe();
                return check;
            },
            // A refusal counts also when the dialog has closed meanwhile (a countdown that reached
            // zero behind it): the entry was made and was wrong.
            [session, done = std::move(done), on_refused](PasswordCheck check) {
                if (session->open && check.matches) session->salted_replacement = std::move(check.salted_replacement);
                if (!check.matches && on_refused) on_refused();
                done(check.matches);
            });
    };
    const bool passed = services.dialogs.run_auth_dialog(parent, message, attempt);
    session->open = false;
    if (passed && session->salted_replacement) replace_legacy_hash(services, password_hash, *session->salted_replacement);
    return passed;
}

}  // namespace kairon
