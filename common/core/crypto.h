// Hashing and randomness, from the operating system's cryptographic provider.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kairon {

using Bytes = std::vector<std::uint8_t>;

class Crypto {
public:
    virtual ~Crypto() = default;
    virtual std::optional<std::array<std::uint8_t, 32>> sha256(std::string_view data) = 0;
    virtual std::optional<Bytes> pbkdf2_sha256(std::string_view password, const Bytes& salt, std::uint64_t iterations,
                                               std::size_t length) = 0;
    // From the secure random source; nothing when it fails.
    virtual std::optional<Bytes> random_bytes(std::size_t count) = 0;
};

// The platform's provider, defined by the OS layer: the Windows cryptography API (bcrypt) there,
// the portable algorithms and /dev/urandom in the native builds.
class SystemCrypto final : public Crypto {
public:
    std::optional<std::array<std::uint8_t, 32>> sha256(std::string_view data) override;
    std::optional<Bytes> pbkdf2_sha256(std::string_view password, const Bytes& salt, std::uint64_t iterations,
                                       std::size_t length) override;
    std::optional<Bytes> random_bytes(std::size_t count) override;
};

}  // namespace kairon
