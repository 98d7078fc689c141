// A deterministic, fast stand-in for the cryptographic provider, for tests of the decisions around
// the hashes; the real algorithms have their own tests against known vectors.
#pragma once

#include <functional>
#include <string>

#include "crypto.h"

namespace kairon::testing {

// Results depend on nothing but the inputs and, for random bytes, on how many were drawn before,
// so a test can hash the same input twice and compare. They come from std::hash and must not be
// written into tests as fixed values.
class FakeCrypto : public Crypto {
public:
    std::optional<std::array<std::uint8_t, 32>> sha256(std::string_view data) override {
        std::array<std::uint8_t, 32> digest{};
        // The label in front keeps a digest and a derived key apart even when their inputs are
        // equal.
        fill(std::string("sha256:") + std::string(data), digest.data(), digest.size());
        return digest;
    }
    std::optional<Bytes> pbkdf2_sha256(std::string_view password, const Bytes& salt, std::uint64_t iterations,
                                       std::size_t length) override {
        last_iterations = iterations;
        ++pbkdf2_calls;
        Bytes derived(length);
        // Password, salt and iteration count all go into the seed, so a change in one of them
        // changes the key. The length does not, so a shorter key is the start of a longer one.
        fill("pbkdf2:" + std::string(password) + ":" + std::string(salt.begin(), salt.end()) + ":" +
                 std::to_string(iterations),
             derived.data(), derived.size());
        return derived;
    }
    std::optional<Bytes> random_bytes(std::size_t count) override {
        if (fail_random) return std::nullopt;
        Bytes bytes(count);
        // The counter runs on across calls, so two salts drawn in a row differ. The first bytes
        // are 11, 48 and 85.
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(next_random_++ * 37 + 11);
        return bytes;
    }

    bool fail_random = false;
    std::uint64_t last_iterations = 0;
    int pbkdf2_calls = 0;

private:
    static void fill(const std::string& seed, std::uint8_t* out, std::size_t size) {
        std::size_t state = std::hash<std::string>{}(seed);
        for (std::size_t i = 0; i < size; ++i) {
            // One step of a linear congruential generator. The top byte is taken, which needs a
            // 64-bit size_t.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            out[i] = static_cast<std::uint8_t>(state >> 56);
        }
    }
    unsigned next_random_ = 0;
};

}  // namespace kairon::testing
