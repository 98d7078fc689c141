// Registry values that a test sets for its own time; what was there before comes back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/crypto.h"
#include "os/win32/win32_password_store.h"
#include "os/win32/win32_registry.h"
#include "password.h"

namespace e2e {

// Both classes read a registry value while they are constructed and put it back when they are
// destroyed, so the object must outlive all that the test does to the value. StoredPassword also
// writes a hash of its own; SavedRunValue leaves the changing to the test. A read that found
// nothing makes the destructor delete the value instead of writing an empty one.
class StoredPassword {
public:
    explicit StoredPassword(const std::string& password)
        : before_(kairon::read_registry_string("Software\\OvixApp", "PasswordHash")) {
        kairon::SystemCrypto crypto;
        const std::string hash = password.empty() ? std::string() : *kairon::make_password_hash(password, crypto);
        // A result that tests true counts as failure. EXPECT lets the constructor finish, so the
        // destructor still runs and restores.
        EXPECT_FALSE(kairon::write_password_hash_to_registry(hash));
    }
    StoredPassword(const StoredPassword&) = delete;
    StoredPassword& operator=(const StoredPassword&) = delete;
    ~StoredPassword() {
        if (before_) {
            kairon::write_password_hash_to_registry(*before_);
        } else {
            kairon::delete_registry_value("Software\\OvixApp", "PasswordHash");
        }
    }

private:
    std::optional<std::string> before_;
};

// The monitor's log-on entry, put back as it was when the test ends.
class SavedRunValue {
public:
    static constexpr const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    SavedRunValue() : before_(kairon::read_registry_string(key, "OvixApp")) {}
    SavedRunValue(const SavedRunValue&) = delete;
    SavedRunValue& operator=(const SavedRunValue&) = delete;
    ~SavedRunValue() {
        if (before_) {
            kairon::write_registry_string(key, "OvixApp", *before_);
        } else {
            kairon::delete_registry_value(key, "OvixApp");
        }
    }
    // Reads the registry anew, so it shows what the program has written since, not before_.
    static std::optional<std::string> current() { return kairon::read_registry_string(key, "OvixApp"); }

private:
    std::optional<std::string> before_;
};

}  // namespace e2e
