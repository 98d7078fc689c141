/*
 * Checks how a password becomes a stored text and how an entry is compared with it, using
 * FakeCrypto so that derivations can be counted and a failure of the random source arranged. Texts
 * come from make_password_hash or are put together by hand, and go to verify_password, which
 * accepts two forms: four parts separated by dollar signs, or a bare SHA-256 digest in hex. The
 * altered texts show what is refused, and the call counter shows what is refused before a key is
 * derived.
 */
#include "password.h"

#include <regex>

#include <gtest/gtest.h>

#include "fake_crypto.h"

namespace kairon {
namespace {

using testing::FakeCrypto;

TEST(PasswordHash, ANewHashIsSaltedSlowAndSelfDescribing) {
    FakeCrypto crypto;
    const auto first = make_password_hash("secret", crypto);
    const auto second = make_password_hash("secret", crypto);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::regex_match(*first, std::regex("pbkdf2-sha256\\$600000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << *first;
    EXPECT_NE(*first, *second) << "every password gets its own salt";
    // The text only states an iteration count; this checks that the derivation ran with the same
    // one.
    EXPECT_EQ(crypto.last_iterations, 600'000u);
}

TEST(PasswordHash, NoHashWithoutRandomSalt) {
    FakeCrypto crypto;
    // Without random bytes there is to be no text at all, rather than one with a predictable salt.
    crypto.fail_random = true;
    EXPECT_FALSE(make_password_hash("secret", crypto));
}

TEST(PasswordHash, OnlyTheExactEntryMatches) {
    FakeCrypto crypto;
    struct Case {
        std::string password;
        std::string entry;
        bool matches;
    };
    // Entries are neither trimmed nor folded to one case, and a prefix such as 合言 for 合言葉 is not
    // enough.
    for (const Case& c : std::vector<Case>{{"secret", "secret", true},
                                           {"secret", "Secret", false},
                                           {"secret", "secret ", false},
                                           {" pad ", " pad ", true},
                                           {" pad ", "pad", false},
                                           {"合言葉", "合言葉", true},
                                           {"合言葉", "合言", false},
                                           {"x", "", false}}) {
        const auto stored = make_password_hash(c.password, crypto);
        ASSERT_TRUE(stored);
        EXPECT_EQ(verify_password(c.entry, *stored, crypto), c.matches) << c.password << " / " << c.entry;
    }
}

TEST(PasswordHash, ALegacyDigestIsStillVerified) {
    FakeCrypto crypto;
    const auto digest = crypto.sha256("secret");
    // The older form has no salt, iteration count or separators, just the 32 digest bytes as 64
    // hex digits.
    const std::string legacy = to_hex(digest->data(), digest->size());
    ASSERT_EQ(legacy.size(), 64u);
    EXPECT_TRUE(verify_password("secret", legacy, crypto));
    EXPECT_FALSE(verify_password("secret2", legacy, crypto));
}

TEST(PasswordHash, AStoredTextOfNeitherFormMatchesNothing) {
    FakeCrypto crypto;
    const std::string good = *make_password_hash("secret", crypto);
    // The prefix takes 13 + 1 + 6 + 1 = 21 characters, so the salt's 32 digits fill positions 21
    // to 52, a dollar sign stands at 53 and the hash begins at 54.
    const std::string salt = good.substr(21, 32);
    const std::string hash = good.substr(54);
    // Joined again unchanged, the parts verify, so the refusals below come from what was altered
    // and not from a wrong cut.
    ASSERT_TRUE(verify_password("secret", "pbkdf2-sha256$600000$" + salt + "$" + hash, crypto));
    for (const std::string& stored : {
             std::string("secret"),
             std::string("pbkdf2-sha256$0$") + salt + "$" + hash,
             std::string("pbkdf2-sha256$99999999999$") + salt + "$" + hash,
             std::string("pbkdf2-sha256$-1$") + salt + "$" + hash,
             std::string("pbkdf2-sha256$600000$") + salt + "$" + hash + "$extra",
             std::string("pbkdf2-sha1$600000$") + salt + "$" + hash,
             std::string("pbkdf2-sha256$600000$xyz$") + hash,
             std::string("pbkdf2-sha256$600000$") + salt + "$",
             std::string(64, 'A'),
             std::string(63, 'a'),
         }) {
        EXPECT_FALSE(verify_password("secret", stored, crypto)) << stored;
    }
}

// The work of one check follows the derived length: a stored hash of 3,200 bytes would cost a
// hundred times the work of a real one, with the countdown waiting on it.
TEST(PasswordHash, OnlyA32ByteHashWithA16To64ByteSaltIsEverDerived) {
    FakeCrypto crypto;
    const std::string hash = std::string(64, '7');
    struct Case {
        std::string salt_hex;
        std::string hash_hex;
        bool derived;
    };
    // Sizes are in hex digits, two to a byte: salts of 32 and 128 digits are the limits of 16 and
    // 64 bytes, 30 and 130 lie one byte outside them, and hashes of 62 and 66 digits are 31 and 33
    // bytes long.
    for (const Case& c : std::vector<Case>{{std::string(32, 'a'), hash, true},
                                           {std::string(128, 'a'), hash, true},
                                           {std::string(30, 'a'), hash, false},
                                           {std::string(130, 'a'), hash, false},
                                           {std::string(32, 'a'), std::string(6400, '7'), false},
                                           {std::string(32, 'a'), std::string(62, '7'), false},
                                           {std::string(32, 'a'), std::string(66, '7'), false}}) {
        const int calls = crypto.pbkdf2_calls;
        // The row of sevens is not this password's hash, so the answer is false even where a key
        // is derived; only the counter tells the two outcomes apart.
        EXPECT_FALSE(verify_password("secret", "pbkdf2-sha256$100000$" + c.salt_hex + "$" + c.hash_hex, crypto));
        EXPECT_EQ(crypto.pbkdf2_calls - calls, c.derived ? 1 : 0) << c.salt_hex.size() / 2 << "-byte salt, "
                                                                   << c.hash_hex.size() / 2 << "-byte hash";
    }
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "abcd"));
    EXPECT_FALSE(constant_time_equal("", "a"));
    EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace kairon
