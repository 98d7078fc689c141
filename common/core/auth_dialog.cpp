#include "auth_dialog.h"

#include "password.h"

namespace kairon {

bool show_auth_dialog(AuthDialogs& dialogs, Crypto& crypto, const std::string& password_hash, const Window* parent,
                      const std::string& message) {
    if (password_hash.empty()) return true;
    return dialogs.run_auth_dialog(parent, message, [&crypto, &password_hash](const std::string& entry) {
        return verify_password(entry, password_hash, crypto);
    });
}

}  // namespace kairon
