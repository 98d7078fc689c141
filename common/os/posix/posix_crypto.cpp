// The native builds' cryptographic provider: the portable algorithms, and the kernel's random source.
#include "core/crypto.h"

#include <fstream>
#include <limits>

#include "core/sha256.h"

namespace kairon {

std::optional<std::array<std::uint8_t, 32>> SystemCrypto::sha256(std::string_view data) {
    return kairon::sha256(data);
}

std::optional<Bytes> SystemCrypto::pbkdf2_sha256(std::string_view password, const Bytes& salt,
                                                   std::uint64_t iterations, std::size_t length) {
    return pbkdf2_hmac_sha256(password, salt, iterations, length);
}

std::optional<Bytes> SystemCrypto::random_bytes(std::size_t count) {
    Bytes bytes(count);
    if (count == 0) return bytes;
    if (count > static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max())) return std::nullopt;
    std::ifstream source("/dev/urandom", std::ios::binary);
    if (!source) return std::nullopt;
    // A short read would leave zeros in what the caller takes for a salt.
    source.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (!source || source.gcount() != static_cast<std::streamsize>(count)) return std::nullopt;
    return bytes;
}

}  // namespace kairon
