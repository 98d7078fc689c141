/*
 * Checks SHA-256, HMAC-SHA-256 and PBKDF2 against fixed hexadecimal vectors, and then asks
 * SystemCrypto for some of the same values. Digests and byte strings pass through the hex helpers,
 * so a mismatch is reported as readable text. The hash is driven both in one call and through a
 * Sha256 object fed by update and closed by finish. The inputs are chosen around the 64-byte block
 * and the 32-byte digest, where padding, key handling and output length change course.
 */
#include "sha256.h"

#include <string>

#include <gtest/gtest.h>

#include "core/crypto.h"
#include "password.h"

namespace kairon {
namespace {

// Two overloads, since the fixed-size digest and the variable-length Bytes are different types.
// Each byte becomes two characters, so a 32-byte digest is compared with 64 digits.
std::string hex(const Sha256Digest& digest) { return to_hex(digest.data(), digest.size()); }
std::string hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }
// Copies just the characters of the text, with no terminating null, so bytes("salt") holds four
// bytes.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Expected values from FIPS 180-4's examples and RFC 4231; the others computed with Python's
// hashlib.

TEST(Sha256, PublishedExamples) {
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message is 56 bytes long, one more than fits in a single block with its padding, so a
    // second block is needed.
    EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15,625 blocks of 64, so the padding falls in a block of its own.
    EXPECT_EQ(hex(sha256(std::string(1'000'000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, LengthsAroundTheBlockAndPaddingBoundaries) {
    // 55 bytes leave room for the length in the last block, 56 do not; 64 and 120 fill a block.
    const std::pair<std::size_t, const char*> cases[] = {
        {55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {63, "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {65, "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
        {119, "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
        {120, "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
    };
    for (const auto& [length, expected] : cases) {
        // Padding adds at least nine bytes: one marker byte and eight for the length. So 55 + 9 =
        // 64 just fits one block and 119 + 9 = 128 just fits two, while 120 needs a third.
        EXPECT_EQ(hex(sha256(std::string(length, 'x'))), expected) << length << " bytes";
    }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    const std::string million(1'000'000, 'a');
    const std::string_view all(million);
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
        Sha256 hash;
        std::size_t given = 0;
        // Stops before a piece would run past the end. Pieces of 3 or 63 leave one byte over and
        // pieces of 65 leave 40.
        for (; given + piece <= all.size(); given += piece) hash.update(all.substr(given, piece));
        // Hands over the rest. For pieces of 1, 64 and 1000 nothing is left, and substr at the
        // very end gives an empty view, so an empty update must not change the digest.
        hash.update(all.substr(given));
        EXPECT_EQ(hex(hash.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
            << "pieces of " << piece;
    }
}

TEST(Sha256, FinishStartsANewMessage) {
    Sha256 hash;
    hash.update("some earlier message");
    // The digest is dropped on purpose: the call matters for closing the first message, whose
    // bytes must not reach the next digest.
    hash.finish();
    hash.update("abc");
    EXPECT_EQ(hex(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // With no update since the last finish, the result is the digest of the empty message, not a
    // repeat of the one for "abc".
    EXPECT_EQ(hex(hash.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HmacSha256, Rfc4231TestCases) {
    EXPECT_EQ(hex(hmac_sha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // Test case 6: a key longer than a block is hashed first.
    EXPECT_EQ(hex(hmac_sha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(HmacSha256, KeysOfExactlyOneBlockAndOneByteMore) {
    Bytes key;
    // The key bytes run from 0 to 64. The first 64 fill a block and are used as they are; the 65th
    // pushes the whole key over the limit, so it is hashed first.
    for (int i = 0; i < 65; ++i) key.push_back(static_cast<std::uint8_t>(i));
    const Bytes message = bytes("sixty-four");
    EXPECT_EQ(hex(hmac_sha256(std::span(key).first(64), message)),
              "ddc89972fd68037feaba8b86463cb6e993dc97072bfa393bd87ef0bfa9a82028");
    EXPECT_EQ(hex(hmac_sha256(key, message)), "540c28b421552f38438b0d6fb08aad244da5efefd2f26d228eeb363c6bbf9972");
}

TEST(HmacSha256, TheShortcutForDigestsAgreesWithTheGeneralForm) {
    const HmacSha256 hmac(bytes("key"));
    Sha256Digest message = sha256("abc");
    for (int i = 0; i < 10; ++i) {
        // Each MAC becomes the next message, so the two forms are compared on ten chained inputs,
        // the same chaining PBKDF2 does between iterations. One HmacSha256 object serves every
        // round, so a call must leave no trace for the next.
        const Sha256Digest general = hmac.mac(message);
        EXPECT_EQ(hmac.mac_of_digest(message), general);
        message = general;
    }
}

TEST(Pbkdf2HmacSha256, KnownVectors) {
    const Bytes salt = bytes("salt");
    EXPECT_EQ(hex(*pbkdf2_hmac_sha256("password", salt, 1, 32)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(hex(*pbkdf2_hmac_sha256("password", salt, 2, 32)),
              "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    EXPECT_EQ(hex(*pbkdf2_hmac_sha256("password", salt, 4096, 32)),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // Forty bytes take the whole first 32-byte block and eight bytes of a second one.
    EXPECT_EQ(hex(*pbkdf2_hmac_sha256("passwordPASSWORDpassword", bytes("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096, 40)),
              "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
}

TEST(Pbkdf2HmacSha256, LengthsOfWholeAndPartBlocks) {
    // Two whole blocks. The first half equals the 32-byte result for the same input, as blocks are
    // derived independently and joined in order.
    EXPECT_EQ(hex(*pbkdf2_hmac_sha256("password", bytes("salt"), 1, 64)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"
              "4dbf3a2f3dad3377264bb7b8e8330d4efc7451418617dabef683735361cdc18c");
    // A short request is cut from the front of the first block: five bytes, ten digits.
    EXPECT_EQ(hex(*pbkdf2_hmac_sha256("password", bytes("salt"), 1, 5)), "120fb6cffc");
    // Zero length succeeds with an empty value. An empty optional would not compare equal to
    // Bytes(), so this is kept apart from a refusal.
    EXPECT_EQ(pbkdf2_hmac_sha256("password", bytes("salt"), 1, 0), Bytes());
    EXPECT_EQ(hex(*pbkdf2_hmac_sha256("", Bytes(), 1, 32)),
              "f7ce0b653d2d72a4108cf5abe912ffdd777616dbbb27a70e8204f3ae2d0f6fad");
}

TEST(Pbkdf2HmacSha256, ZeroIterationsGiveNothing) {
    EXPECT_EQ(pbkdf2_hmac_sha256("password", bytes("salt"), 0, 32), std::nullopt);
}

TEST(SystemCrypto, GivesTheSameVectors) {
    SystemCrypto crypto;
    const auto digest = crypto.sha256("abc");
    // The results are optional, so the assertion ends the test before an empty one is
    // dereferenced.
    ASSERT_TRUE(digest);
    EXPECT_EQ(to_hex(digest->data(), digest->size()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto derived = crypto.pbkdf2_sha256("password", bytes("salt"), 4096, 32);
    ASSERT_TRUE(derived);
    EXPECT_EQ(hex(*derived), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    EXPECT_EQ(crypto.pbkdf2_sha256("password", bytes("salt"), 0, 32), std::nullopt);
}

TEST(SystemCrypto, RandomBytesComeInTheCountAskedAndDiffer) {
    SystemCrypto crypto;
    const auto first = crypto.random_bytes(32);
    const auto second = crypto.random_bytes(32);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(second->size(), 32u);
    // Equal by chance once in 2^256.
    EXPECT_NE(*first, *second);
    // Asking for no bytes counts as success, with an engaged optional that holds an empty value.
    const auto none = crypto.random_bytes(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto many = crypto.random_bytes(100'000);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), 100'000u);
}

}  // namespace
}  // namespace kairon
