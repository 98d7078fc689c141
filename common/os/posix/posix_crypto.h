// The cryptographic provider of the native builds: the portable algorithms, and the kernel's
// random source.
#pragma once

#include "core/crypto.h"

namespace kairon {

class PortableCrypto : public Crypto {
public:
    std::optional<std::array<std::uint8_t, 32>> sha256(std::string_view data) override;
    std::optional<Bytes> pbkdf2_sha256(std::string_view password, const Bytes& salt, std::uint64_t iterations,
                                       std::size_t length) override;
    // From /dev/urandom.
    std::optional<Bytes> random_bytes(std::size_t count) override;
};

}  // namespace kairon
