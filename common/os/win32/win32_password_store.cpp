/*
 * Both functions use the same registry key and value name, so a hash written by one is what the
 * other reads back.
 */
#include "os/win32/win32_password_store.h"

#include "core/password.h"
#include "os/win32/win32_registry.h"

namespace kairon {

std::string _load_password_hash_from_registry() {
    return read_registry_string(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE).value_or(std::string());
}

ErrorText write_password_hash_to_registry(const std::string& hash_value) {
    return write_registry_string(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE, hash_value);
}

}  // namespace kairon
