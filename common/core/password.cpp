/*
 * Makes, parses and checks stored password texts, leaving the hashing itself to the Crypto passed
 * in. check_password calls verify_password, which chooses by the form of the stored text: 64
 * lowercase hex digits take one SHA-256, anything else goes through parse_salted to PBKDF2. Both
 * ways end in constant_time_equal on hex text. A malformed text or a failing provider gives no
 * match, so a caller cannot tell either from a wrong password.
 */
#include "password.h"

#include <charconv>
#include <vector>

namespace kairon {
namespace {

constexpr std::string_view scheme = "pbkdf2-sha256";
// A stored value cannot make a check run for hours: the iterations are capped, and the work per
// iteration follows the derived length, which is fixed rather than taken from the stored hash.
constexpr std::uint64_t most_iterations = 10'000'000;
// Must not exceed PASSWORD_SALT_BYTES, or parse_salted would refuse what make_password_hash
// writes.
constexpr std::size_t fewest_salt_bytes = 16;
constexpr std::size_t most_salt_bytes = 64;

bool is_lower_hex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<Bytes> from_hex(std::string_view text) {
    // is_lower_hex holds for the empty text, so emptiness is tested apart. With the digits checked
    // here, from_chars below cannot fail: "0aff" gives the bytes 10 and 255.
    if (text.empty() || text.size() % 2 != 0 || !is_lower_hex(text)) return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Empty parts are kept, so "a$$b" gives three and a text without the separator gives one. The
// parts are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// hash_hex points into the stored text and is valid only as long as that is; the salt is a copy of
// its own.
struct SaltedHash {
    std::uint64_t iterations = 0;
    Bytes salt;
    std::string_view hash_hex;
};

std::optional<SaltedHash> parse_salted(std::string_view stored) {
    const auto parts = split(stored, '$');
    if (parts.size() != 4 || parts[0] != scheme) return std::nullopt;
    std::uint64_t iterations = 0;
    const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // from_chars stops at the first character that is no digit, so the test of `end` refuses
    // "600000x"; a number too large for 64 bits comes back as an error.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations == 0 || iterations > most_iterations)
        return std::nullopt;
    auto salt = from_hex(parts[2]);
    const auto expected = from_hex(parts[3]);
    if (!salt || !expected) return std::nullopt;
    if (expected->size() != PASSWORD_HASH_BYTES || salt->size() < fewest_salt_bytes || salt->size() > most_salt_bytes)
        return std::nullopt;
    return SaltedHash{iterations, std::move(*salt), parts[3]};
}

bool verify_pbkdf2(std::string_view entry, std::string_view stored, Crypto& crypto) {
    const std::optional<SaltedHash> salted = parse_salted(stored);
    if (!salted) return false;
    const auto derived = crypto.pbkdf2_sha256(entry, salted->salt, salted->iterations, PASSWORD_HASH_BYTES);
    if (!derived) return false;
    // The comparison is on text, which works because from_hex has refused uppercase digits and
    // to_hex writes lowercase ones.
    return constant_time_equal(to_hex(derived->data(), derived->size()), salted->hash_hex);
}

}  // namespace

bool is_salted_password_hash(std::string_view stored) { return parse_salted(stored).has_value(); }

std::string to_hex(const std::uint8_t* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0F]);
    }
    return text;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // Unequal lengths are noted without returning early; the time then follows the shorter length,
    // not the contents.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const std::size_t length = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<std::string> make_password_hash(std::string_view password, Crypto& crypto) {
    const auto salt = crypto.random_bytes(PASSWORD_SALT_BYTES);
    if (!salt || salt->size() != PASSWORD_SALT_BYTES) return std::nullopt;
    const auto derived = crypto.pbkdf2_sha256(password, *salt, PASSWORD_HASH_ITERATIONS, PASSWORD_HASH_BYTES);
    // A hash of another length would make a text that parse_salted refuses, and the new password
    // would never match.
    if (!derived || derived->size() != PASSWORD_HASH_BYTES) return std::nullopt;
    return std::string(scheme) + "$" + std::to_string(PASSWORD_HASH_ITERATIONS) + "$" +
           to_hex(salt->data(), salt->size()) + "$" + to_hex(derived->data(), derived->size());
}

// The two forms cannot overlap, since the salted one contains "$", which is no hex digit.
bool is_legacy_password_hash(std::string_view stored) { return stored.size() == 64 && is_lower_hex(stored); }

PasswordCheck check_password(std::string_view entry, std::string_view stored, Crypto& crypto) {
    PasswordCheck check;
    check.matches = verify_password(entry, stored, crypto);
    // When making the replacement fails, it stays empty and the match still stands.
    if (check.matches && is_legacy_password_hash(stored)) check.salted_replacement = make_password_hash(entry, crypto);
    return check;
}

bool verify_password(std::string_view entry, std::string_view stored, Crypto& crypto) {
    if (is_legacy_password_hash(stored)) {
        const auto digest = crypto.sha256(entry);
        return digest && constant_time_equal(to_hex(digest->data(), digest->size()), stored);
    }
    return verify_pbkdf2(entry, stored, crypto);
}

}  // namespace kairon
