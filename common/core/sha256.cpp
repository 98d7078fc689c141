/*
 * Computes SHA-256 digests and builds HMAC and PBKDF2 key derivation on them. The work ends in
 * compress, which mixes one 64-byte block into eight state words; Sha256 cuts a message of any
 * length into such blocks and holds back an incomplete one until more bytes or finish arrive.
 * HmacSha256 keeps two states that have already taken in the key, and each MAC works on copies, so
 * one object serves many messages. PBKDF2 relies on this for its long chain of MACs.
 */
#include "sha256.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace kairon {
namespace {

using State = std::array<std::uint32_t, 8>;
using Block = std::array<std::uint32_t, 16>;

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr State initial_state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Each byte is widened before its shift, since a promoted signed int could overflow into its sign
// bit. The bytes 01 02 03 04 give 0x01020304 whatever the processor's byte order.
std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void store_be32(std::uint32_t value, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

void compress(State& state, const Block& block) {
    std::array<std::uint32_t, 64> w;
    std::copy(block.begin(), block.end(), w.begin());
    // Stretches the 16 message words to the 64 that the rounds use; the furthest look back is t -
    // 16, so t starts at 16. Sums wrap modulo 2^32, as the algorithm requires.
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + round_constants[t] + w[t];
        const std::uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        // The words move down starting from h, so each is read before it is overwritten: e needs
        // the old d, and only then does d take the old c.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void compress_bytes(State& state, const std::uint8_t* bytes) {
    Block block;
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = load_be32(bytes + 4 * i);
    compress(state, block);
}

Sha256Digest digest_of(const State& state) {
    Sha256Digest digest;
    for (std::size_t i = 0; i < state.size(); ++i) store_be32(state[i], digest.data() + 4 * i);
    return digest;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Sha256::Sha256() : state_(initial_state) {}

Sha256::Sha256(const State& state, std::uint64_t length) : state_(state), length_(length) {}

void Sha256::update(std::span<const std::uint8_t> data) {
    length_ += data.size();
    std::size_t used = 0;
    if (buffered_ > 0) {
        // Tops up the block left by an earlier call. With 10 bytes held and 150 given, 54 complete
        // it, the loop below compresses 64 straight from the input, and 32 are held for next time.
        used = std::min(data.size(), buffer_.size() - buffered_);
        std::copy_n(data.begin(), used, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
        buffered_ += used;
        // Still short of a block, with all the input buffered; going on would set buffered_ to 0
        // and lose it.
        if (buffered_ < buffer_.size()) return;
        compress_bytes(state_, buffer_.data());
        buffered_ = 0;
    }
    for (; data.size() - used >= SHA256_BLOCK_BYTES; used += SHA256_BLOCK_BYTES) compress_bytes(state_, data.data() + used);
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(used), data.end(), buffer_.begin());
    buffered_ = data.size() - used;
}

void Sha256::update(std::string_view data) { update(bytes_of(data)); }

Sha256Digest Sha256::finish() {
    // Modulo 2^64 bits, as the padding defines it.
    const std::uint64_t bits = length_ * 8;
    // There is room for this byte: update compresses a block as soon as it is full, so buffered_
    // is below 64 here.
    buffer_[buffered_++] = 0x80;
    // The final block's last 8 bytes hold the bit count. A 55-byte message and its 0x80 byte fill
    // exactly 56, so one block is enough; a 56-byte message reaches 57, so this block is filled up
    // with zeros and the count goes into another.
    if (buffered_ > SHA256_BLOCK_BYTES - 8) {
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), std::uint8_t{0});
        compress_bytes(state_, buffer_.data());
        buffered_ = 0;
    }
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end() - 8, std::uint8_t{0});
    store_be32(static_cast<std::uint32_t>(bits >> 32), buffer_.data() + SHA256_BLOCK_BYTES - 8);
    store_be32(static_cast<std::uint32_t>(bits), buffer_.data() + SHA256_BLOCK_BYTES - 4);
    compress_bytes(state_, buffer_.data());
    const Sha256Digest digest = digest_of(state_);
    *this = Sha256();
    return digest;
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : inner_(initial_state), outer_(initial_state) {
    std::array<std::uint8_t, SHA256_BLOCK_BYTES> padded{};
    // A key longer than 64 bytes is replaced by its digest; a shorter one is followed by the
    // array's zeros.
    if (key.size() > padded.size()) {
        const Sha256Digest hashed = sha256(key);
        std::copy(hashed.begin(), hashed.end(), padded.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    std::array<std::uint8_t, SHA256_BLOCK_BYTES> pad;
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = static_cast<std::uint8_t>(padded[i] ^ 0x36);
    compress_bytes(inner_, pad.data());
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = static_cast<std::uint8_t>(padded[i] ^ 0x5c);
    compress_bytes(outer_, pad.data());
}

Sha256Digest HmacSha256::mac(std::span<const std::uint8_t> message) const {
    // The key's block is already in the state but still counts toward the length in the padding,
    // hence the 64.
    Sha256 inner(inner_, SHA256_BLOCK_BYTES);
    inner.update(message);
    const Sha256Digest inner_digest = inner.finish();
    Sha256 outer(outer_, SHA256_BLOCK_BYTES);
    outer.update(inner_digest);
    return outer.finish();
}

Sha256Digest HmacSha256::mac_of_digest(const Sha256Digest& message) const {
    // One block holds the 32 bytes with their padding, after the key's block: 96 bytes in all.
    Block block{};
    for (std::size_t i = 0; i < 8; ++i) block[i] = load_be32(message.data() + 4 * i);
    block[8] = 0x80000000;
    block[15] = static_cast<std::uint32_t>((SHA256_BLOCK_BYTES + SHA256_DIGEST_BYTES) * 8);
    State inner = inner_;
    compress(inner, block);
    // Only the first eight words change: the outer message is also a key block and 32 bytes, so
    // the end marker and the length of 768 bits hold for it as well.
    std::copy(inner.begin(), inner.end(), block.begin());
    State outer = outer_;
    compress(outer, block);
    return digest_of(outer);
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256 hash;
    hash.update(data);
    return hash.finish();
}

Sha256Digest sha256(std::string_view data) { return sha256(bytes_of(data)); }

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    return HmacSha256(key).mac(message);
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    return hmac_sha256(bytes_of(key), bytes_of(message));
}

std::optional<Bytes> pbkdf2_hmac_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                                        std::uint64_t iterations, std::size_t length) {
    constexpr std::uint64_t most_blocks = std::numeric_limits<std::uint32_t>::max();
    // The product is formed in 64 bits, where it cannot overflow. A length of 0 passes and yields
    // an empty key, not nullopt.
    if (iterations == 0 || static_cast<std::uint64_t>(length) > most_blocks * SHA256_DIGEST_BYTES) return std::nullopt;
    const HmacSha256 prf(bytes_of(password));
    std::vector<std::uint8_t> salted(salt.begin(), salt.end());
    salted.resize(salt.size() + 4);
    Bytes derived;
    derived.reserve(length);
    for (std::uint32_t index = 1; derived.size() < length; ++index) {
        store_be32(index, salted.data() + salt.size());
        Sha256Digest u = prf.mac(salted);
        Sha256Digest block = u;
        // The value already in block counts as the first iteration, so a count of 1 skips this
        // loop. Each later message is a 32-byte digest, which allows the shorter mac_of_digest.
        for (std::uint64_t i = 1; i < iterations; ++i) {
            u = prf.mac_of_digest(u);
            for (std::size_t k = 0; k < block.size(); ++k) block[k] ^= u[k];
        }
        // The last block may be cut: for 40 bytes the first gives 32 and the second 8.
        const std::size_t take = std::min(block.size(), length - derived.size());
        derived.insert(derived.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return derived;
}

}  // namespace kairon
