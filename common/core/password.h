// The stored password: a salted, slow hash in one self-describing text
// "pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>". A value of 64 hexadecimal digits left by
// an earlier version is the plain SHA-256 of the password and is still accepted. The empty text
// means that no password is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto.h"

namespace kairon {

inline constexpr const char* REGISTRY_KEY = "Software\\OvixApp";
inline constexpr const char* PASSWORD_REGISTRY_VALUE = "PasswordHash";
inline constexpr std::uint64_t PASSWORD_HASH_ITERATIONS = 600'000;
inline constexpr std::size_t PASSWORD_SALT_BYTES = 16;
inline constexpr std::size_t PASSWORD_HASH_BYTES = 32;

// The text to store for a new password, or nothing when the provider fails.
std::optional<std::string> make_password_hash(std::string_view password, Crypto& crypto);

// Whether `entry`, exactly as typed, is the password of `stored`. A stored text of neither form
// matches nothing, and so does a salted one whose hash is not 32 bytes or whose salt is not 16 to
// 64 bytes long.
bool verify_password(std::string_view entry, std::string_view stored, Crypto& crypto);

// A value of the salted form that verify_password can match: the form the manager stores.
bool is_salted_password_hash(std::string_view stored);

// A value of 64 hexadecimal digits: the unsalted SHA-256 of an earlier version, which anyone who
// can read the registry reverses in seconds.
bool is_legacy_password_hash(std::string_view stored);

struct PasswordCheck {
    bool matches = false;
    // When a legacy value matched: the salted form of the same password, to be stored instead.
    std::optional<std::string> salted_replacement;
};

// verify_password, and for a matching legacy value also its replacement. Both hashes are slow:
// run it off the event loop.
PasswordCheck check_password(std::string_view entry, std::string_view stored, Crypto& crypto);

// Lowercase hexadecimal digits of the bytes.
std::string to_hex(const std::uint8_t* data, std::size_t size);

// Equal texts, compared in a time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace kairon
