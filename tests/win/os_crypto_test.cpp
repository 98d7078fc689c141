/*
 * These tests compare the system-backed SHA-256 and PBKDF2 with fixed known values, and check the
 * random source for size and variation. Small helpers turn results into hex, so that a mismatch
 * prints readably.
 */
#include "core/crypto.h"

#include <string>

#include <gtest/gtest.h>

#include "core/password.h"

namespace kairon {
namespace {

// Expected values from FIPS 180-4's examples; the PBKDF2 values computed with Python's hashlib.

std::string hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A failed call becomes a text that no hex digest can equal, so it appears as an ordinary mismatch
// and needs no separate check. The PBKDF2 helper does the same.
std::string sha256_hex(SystemCrypto& crypto, std::string_view data) {
    const auto digest = crypto.sha256(data);
    return digest ? to_hex(digest->data(), digest->size()) : std::string("(failed)");
}

std::string pbkdf2_hex(SystemCrypto& crypto, std::string_view password, std::string_view salt, std::uint64_t iterations,
                       std::size_t length) {
    const auto derived = crypto.pbkdf2_sha256(password, bytes(salt), iterations, length);
    return derived ? hex(*derived) : std::string("(failed)");
}

TEST(SystemCrypto, Sha256OfThePublishedExamples) {
    SystemCrypto crypto;
    // Empty input is valid and has a digest of its own; it must not be treated as an error.
    EXPECT_EQ(sha256_hex(crypto, ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(crypto, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 characters fill one 64-byte block too far for the end marker and the 8-byte length, so
    // the padding spills into a second block.
    EXPECT_EQ(sha256_hex(crypto, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A long input, spanning thousands of blocks.
    EXPECT_EQ(sha256_hex(crypto, std::string(1'000'000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SystemCrypto, Pbkdf2OfKnownVectors) {
    SystemCrypto crypto;
    // One and two iterations together catch a count that is off by one, since the second round is
    // combined with the first by XOR.
    EXPECT_EQ(pbkdf2_hex(crypto, "password", "salt", 1, 32),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(pbkdf2_hex(crypto, "password", "salt", 2, 32),
              "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    EXPECT_EQ(pbkdf2_hex(crypto, "password", "salt", 4096, 32),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // 40 bytes are more than one 32-byte digest, so a second block is derived and only its first 8
    // bytes are used.
    EXPECT_EQ(pbkdf2_hex(crypto, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40),
              "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
}

TEST(SystemCrypto, Pbkdf2OfAJapanesePasswordAtTheStoredIterationCount) {
    // hashlib.pbkdf2_hmac('sha256', '合言葉'.encode('utf-8'), bytes.fromhex(salt), 600000, 32)
    SystemCrypto crypto;
    // The password is passed as its UTF-8 bytes, nine for these three characters, which is what
    // makes the result match the Python call above. The salt has 16 bytes.
    const auto derived = crypto.pbkdf2_sha256("合言葉", {0x3f, 0x1a, 0x9c, 0x0e, 0x5b, 0x7d, 0x24, 0x68,
                                                          0xa1, 0xc3, 0xe5, 0xf7, 0x08, 0x19, 0x2a, 0x3b},
                                              600'000, 32);
    ASSERT_TRUE(derived);
    EXPECT_EQ(hex(*derived), "ae74001a7e756741a3ff1f1b0889c50a57e732f0144e943eb834b1bbcca09edd");
}

TEST(SystemCrypto, RandomBytesComeInTheCountAskedAndDiffer) {
    SystemCrypto crypto;
    const auto first = crypto.random_bytes(16);
    const auto second = crypto.random_bytes(16);
    // Both must hold before they are dereferenced below.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 16u);
    EXPECT_EQ(second->size(), 16u);
    // Equal by chance once in 2^128.
    EXPECT_NE(*first, *second);
    // Asking for nothing succeeds with an empty result, which is distinct from a failure.
    const auto none = crypto.random_bytes(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace kairon
