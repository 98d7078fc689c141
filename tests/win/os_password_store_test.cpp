/*
 * Checks that a password hash written to the registry is loaded back unchanged and still verifies
 * the password it was made from, and that an empty or a missing value is loaded as an empty text.
 * The tests work on the real value under HKEY_CURRENT_USER, so the fixture records its state
 * before each test and restores it afterwards.
 */
#include "os/win32/win32_password_store.h"

#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/password.h"
#include "os/win32/win32_crypto.h"
#include "os/win32/win32_registry.h"
#include "os/win32/win32_util.h"

namespace kairon {
namespace {

// These tests use the program's own registry value, so whatever a person or another test had
// there is put back afterwards, and a key that did not exist is not left behind.
class PasswordStoreTest : public testing::Test {
protected:
    void SetUp() override {
        unique_hkey key;
        // Remembered apart from the value, because a key can exist without it. TearDown may remove
        // the key only if it was not there at this point.
        key_existed_ = ::RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(REGISTRY_KEY).c_str(), 0, KEY_QUERY_VALUE, key.put()) ==
                       ERROR_SUCCESS;
        previous_ = read_registry_string(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE);
    }

    void TearDown() override {
        // Tests for presence, not for text: an empty value that was there before is written back
        // as an empty value.
        if (previous_) {
            EXPECT_EQ(write_registry_string(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE, *previous_), std::nullopt);
            return;
        }
        // Deleting a value that does not exist reports an error, so a test that already removed it
        // must skip this step.
        if (read_registry_string(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE)) {
            EXPECT_EQ(delete_registry_value(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE), std::nullopt);
        }
        // RegDeleteKeyW refuses a key with subkeys but deletes one that still holds values, so
        // both counts are checked first.
        if (!key_existed_ && key_is_empty()) ::RegDeleteKeyW(HKEY_CURRENT_USER, to_wide(REGISTRY_KEY).c_str());
    }

    static bool key_is_empty() {
        unique_hkey key;
        // A key that cannot be opened counts as not empty, which keeps TearDown from deleting it.
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(REGISTRY_KEY).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
            return false;
        DWORD subkeys = 0, values = 0;
        return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == 0;
    }

private:
    bool key_existed_ = false;
    std::optional<std::string> previous_;
};

TEST_F(PasswordStoreTest, ANewHashVerifiesAfterTheRoundTrip) {
    BcryptCrypto crypto;
    // The spaces at both ends are part of the password: the trimmed text must fail to verify
    // below.
    const auto hash = make_password_hash(" 合言葉 secret ", crypto);
    ASSERT_TRUE(hash);
    // The two hexadecimal fields are 16 and 32 bytes long; 32 bytes is the size of a SHA-256
    // result.
    ASSERT_TRUE(std::regex_match(*hash, std::regex("pbkdf2-sha256\\$600000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << *hash;
    ASSERT_EQ(write_password_hash_to_registry(*hash), std::nullopt);
    const std::string loaded = _load_password_hash_from_registry();
    EXPECT_EQ(loaded, *hash);
    EXPECT_TRUE(verify_password(" 合言葉 secret ", loaded, crypto));
    EXPECT_FALSE(verify_password("合言葉 secret", loaded, crypto));
}

TEST_F(PasswordStoreTest, AnEmptyValueReadsAsNoPassword) {
    // Stores some text first, so that the empty write has something to replace.
    ASSERT_EQ(write_password_hash_to_registry("pbkdf2-sha256$1$00$00"), std::nullopt);
    ASSERT_EQ(write_password_hash_to_registry(""), std::nullopt);
    // Reads past the loader, which gives an empty text both for this case and for a missing value.
    EXPECT_EQ(read_registry_string(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE), "") << "the value exists";
    EXPECT_EQ(_load_password_hash_from_registry(), "");
}

TEST_F(PasswordStoreTest, AMissingValueReadsAsNoPassword) {
    // A text without the pbkdf2-sha256 prefix must also pass through the store unchanged.
    ASSERT_EQ(write_password_hash_to_registry("2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411"),
              std::nullopt);
    ASSERT_EQ(_load_password_hash_from_registry(), "2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411");
    ASSERT_EQ(delete_registry_value(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE), std::nullopt);
    EXPECT_EQ(read_registry_string(REGISTRY_KEY, PASSWORD_REGISTRY_VALUE), std::nullopt) << "the value is gone";
    EXPECT_EQ(_load_password_hash_from_registry(), "");
}

}  // namespace
}  // namespace kairon
