// The password hash in the per-user registry.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/password_store.h"

namespace kairon {

// The stored hash, or the empty text when the key or value is missing or cannot be read.
std::string _load_password_hash_from_registry();
// Sets the value (REG_SZ); the error's text, or nothing when it was written.
ErrorText write_password_hash_to_registry(const std::string& hash_value);

// Both programs' password store: the value above.
class RegistryPasswordStore : public PasswordStore {
public:
    std::string load_password_hash() override { return _load_password_hash_from_registry(); }
    ErrorText save_password_hash(const std::string& hash_value) override {
        return write_password_hash_to_registry(hash_value);
    }
};

}  // namespace kairon
