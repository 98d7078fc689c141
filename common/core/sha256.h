// SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104) and PBKDF2-HMAC-SHA256 (RFC 8018) without the
// operating system, for the native builds and the tests; Windows uses its own provider.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crypto.h"

namespace kairon {

inline constexpr std::size_t SHA256_DIGEST_BYTES = 32;
inline constexpr std::size_t SHA256_BLOCK_BYTES = 64;

using Sha256Digest = std::array<std::uint8_t, SHA256_DIGEST_BYTES>;

// A message hashed in pieces.
class Sha256 {
public:
    Sha256();
    void update(std::span<const std::uint8_t> data);
    void update(std::string_view data);
    // The digest of everything given since construction or the previous finish; the object then
    // starts over with an empty message.
    Sha256Digest finish();

private:
    friend class HmacSha256;
    using State = std::array<std::uint32_t, 8>;
    // Carries on a message whose first `length` bytes (a whole number of blocks) left `state`.
    Sha256(const State& state, std::uint64_t length);

    State state_;
    std::array<std::uint8_t, SHA256_BLOCK_BYTES> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

// HMAC-SHA256 under one key, which is processed once however many messages follow.
class HmacSha256 {
public:
    explicit HmacSha256(std::span<const std::uint8_t> key);
    Sha256Digest mac(std::span<const std::uint8_t> message) const;
    // The same as mac() of a 32-byte message, in two compressions: PBKDF2 spends its time here.
    Sha256Digest mac_of_digest(const Sha256Digest& message) const;

private:
    Sha256::State inner_;
    Sha256::State outer_;
};

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// The derived key of `length` bytes; nothing for zero iterations or a length beyond what the
// block counter can number.
std::optional<Bytes> pbkdf2_hmac_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                                        std::uint64_t iterations, std::size_t length);

}  // namespace kairon
