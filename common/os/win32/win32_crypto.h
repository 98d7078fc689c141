// SHA-256, PBKDF2 and the secure random source through the Windows cryptography API (bcrypt).
#pragma once

#include "core/crypto.h"

namespace kairon {

class BcryptCrypto : public Crypto {
public:
    std::optional<std::array<std::uint8_t, 32>> sha256(std::string_view data) override;
    std::optional<Bytes> pbkdf2_sha256(std::string_view password, const Bytes& salt, std::uint64_t iterations,
                                       std::size_t length) override;
    std::optional<Bytes> random_bytes(std::size_t count) override;
};

}  // namespace kairon
