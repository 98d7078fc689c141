// The protected mode's configuration: the setup's account list, the SIDs the guard keeps, and the
// only password form it takes.
#include "protection.h"

#include <gtest/gtest.h>

#include "fake_crypto.h"
#include "password.h"

namespace kairon {
namespace {

TEST(Protection, TheAccountListIsNamesSeparatedByCommas) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(parse_account_list("taro"), Names{"taro"});
    // The inner parentheses keep the macro from taking the comma between the names as the end of
    // its argument.
    EXPECT_EQ(parse_account_list(" taro , 花子 "), (Names{"taro", "花子"}));
    // One empty name refuses the whole list; it is not skipped, so a stray comma cannot pass
    // unnoticed.
    for (const char* refused : {"", " ", "taro,", ",taro", "taro,,hanako"}) {
        EXPECT_FALSE(parse_account_list(refused)) << refused;
    }
}

TEST(Protection, OnlySidsAreKeptAndReadBack) {
    for (const char* sid : {"S-1-5-21-0-0-0-1000", "S-1-5-18", "S-1-5-21-3623811015-3361044348-30300820-1013"}) {
        EXPECT_TRUE(is_sid_text(sid)) << sid;
    }
    // Each text breaks the form in one place, such as a missing or negative number, a lower-case
    // s, a trailing separator or a revision other than 1.
    for (const char* other : {"", "S-1-", "S-1-5-", "S-1-5--1", "s-1-5-18", "S-1-5-18;", "S-1-5-x", "taro", "S-2-5-18"}) {
        EXPECT_FALSE(is_sid_text(other)) << other;
    }
    const std::set<std::string> sids = {"S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-1002"};
    // The set is ordered, so the joined text does not depend on the order in which the SIDs were
    // added.
    EXPECT_EQ(join_sids(sids), "S-1-5-21-1-2-3-1001;S-1-5-21-1-2-3-1002");
    EXPECT_EQ(split_sids(join_sids(sids)), sids);
    // Reading back is lenient where the account list is strict: spaces are trimmed, and empty or
    // malformed entries are dropped while the rest are kept.
    EXPECT_EQ(split_sids(" S-1-5-21-1-2-3-1001 ;junk;;S-1-5-21-1-2-3-1002"), sids);
    EXPECT_TRUE(split_sids("").empty());
}

TEST(Protection, OnlyTheManagersSaltedFormIsAPasswordToKeep) {
    testing::FakeCrypto crypto;
    const std::optional<std::string> salted = make_password_hash("合言葉", crypto);
    ASSERT_TRUE(salted);
    EXPECT_TRUE(is_salted_password_hash(*salted));
    const auto legacy = crypto.sha256("合言葉");
    EXPECT_FALSE(is_salted_password_hash(to_hex(legacy->data(), legacy->size()))) << "unsalted, reversed in seconds";
    // The right prefix alone is not enough: the first pbkdf2 text has zero iterations and a hash
    // of one byte, the second a sound hash but a salt of only two bytes.
    for (const char* refused : {"", "pbkdf2-sha256$0$00112233445566778899aabbccddeeff$00",
                                "pbkdf2-sha256$600000$0011$" "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
                                "合言葉"}) {
        EXPECT_FALSE(is_salted_password_hash(refused)) << refused;
    }
}

}  // namespace
}  // namespace kairon
