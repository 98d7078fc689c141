// Where the password hash is kept between runs: a per-user registry value on Windows.
#pragma once

#include <string>

#include "errors.h"

namespace kairon {

class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    // The stored password hash, or the empty text when none is set or it cannot be read.
    virtual std::string load_password_hash() = 0;
    // Stores the value (the empty text for no password).
    virtual ErrorText save_password_hash(const std::string& hash_value) = 0;
};

}  // namespace kairon
