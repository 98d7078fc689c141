// The stored password with the real algorithms. Each check at the full iteration count costs a
// noticeable time under the sanitizers, so there are three of them; the other checks use stored
// texts of fewer iterations, which the format allows.
#include "password.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto.h"

namespace kairon {
namespace {

TEST(PasswordVectors, ANewPasswordVerifiesWithTheRealAlgorithms) {
    SystemCrypto crypto;
    const std::string password = " 合言葉 secret ";
    const auto stored = make_password_hash(password, crypto);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::regex_match(*stored, std::regex("pbkdf2-sha256\\$600000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << *stored;
    EXPECT_TRUE(verify_password(password, *stored, crypto)) << *stored;
}

TEST(PasswordVectors, AStoredTextComputedElsewhereVerifies) {
    // hashlib.pbkdf2_hmac('sha256', '合言葉'.encode('utf-8'), bytes.fromhex(salt), 600000, 32)
    SystemCrypto crypto;
    EXPECT_TRUE(verify_password("合言葉",
                                "pbkdf2-sha256$600000$3f1a9c0e5b7d2468a1c3e5f708192a3b$"
                                "ae74001a7e756741a3ff1f1b0889c50a57e732f0144e943eb834b1bbcca09edd",
                                crypto));
}

TEST(PasswordVectors, OnlyTheEntryExactlyAsSetMatches) {
    // hashlib.pbkdf2_hmac('sha256', ' 合言葉 secret '.encode('utf-8'), bytes.fromhex(salt), 1000, 32)
    SystemCrypto crypto;
    const std::string stored =
        "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
        "06f7473e8888c8990dd51eaa07434d04f538ff94b028def79ac31a7094f96ccb";
    EXPECT_TRUE(verify_password(" 合言葉 secret ", stored, crypto));
    for (const std::string entry : {"合言葉 secret ", " 合言葉 secret", "合言葉 secret", "  合言葉 secret ",
                                    " 合言葉 Secret ", " 合言葉secret ", " 合言 secret ", ""}) {
        EXPECT_FALSE(verify_password(entry, stored, crypto)) << "[" << entry << "]";
    }
    // The same hash under another salt or iteration count is another password.
    EXPECT_FALSE(verify_password(" 合言葉 secret ",
                                 "pbkdf2-sha256$1001$00112233445566778899aabbccddeeff$"
                                 "06f7473e8888c8990dd51eaa07434d04f538ff94b028def79ac31a7094f96ccb",
                                 crypto));
    EXPECT_FALSE(verify_password(" 合言葉 secret ",
                                 "pbkdf2-sha256$1000$00112233445566778899aabbccddeefe$"
                                 "06f7473e8888c8990dd51eaa07434d04f538ff94b028def79ac31a7094f96ccb",
                                 crypto));
}

TEST(PasswordVectors, ALegacyDigestStillVerifies) {
    // hashlib.sha256('secret'.encode()).hexdigest(), as an earlier version stored it.
    SystemCrypto crypto;
    const std::string legacy = "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b";
    EXPECT_TRUE(verify_password("secret", legacy, crypto));
    for (const std::string entry : {"Secret", " secret", "secret ", "secre", ""}) {
        EXPECT_FALSE(verify_password(entry, legacy, crypto)) << "[" << entry << "]";
    }
}

}  // namespace
}  // namespace kairon
