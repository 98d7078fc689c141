/*
 * Checks reading, writing and deleting registry strings against a real key under
 * HKEY_CURRENT_USER. Ordinary cases go through the functions under test; values they would not
 * write themselves, such as other types, odd sizes or missing terminators, are planted with
 * set_raw and then read back. Each test starts without the key, because TearDown deletes the whole
 * tree.
 */
#include "os/win32/win32_registry.h"

#include <gtest/gtest.h>

#include "os/win32/win32_util.h"

namespace kairon {
namespace {

class RegistryStrings : public testing::Test {
protected:
    // The process id keeps two runs at the same time from sharing a key.
    const std::string subkey = "Software\\KaironTests\\Registry" + std::to_string(::GetCurrentProcessId());

    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(subkey).c_str()); }

    // Stores exactly the given bytes under the given type, with no terminator added. The key is
    // created if needed. A failed ASSERT leaves only this helper, not the test that called it.
    void set_raw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        unique_hkey key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(subkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                    nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
};

TEST_F(RegistryStrings, WrittenJapaneseValueReadsBackAsRegSz) {
    ASSERT_EQ(write_registry_string(subkey, "PasswordHash", "パスワード 0123abcdef"), std::nullopt);
    EXPECT_EQ(read_registry_string(subkey, "PasswordHash"), "パスワード 0123abcdef");

    unique_hkey key;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(subkey).c_str(), 0, KEY_QUERY_VALUE, key.put()), ERROR_SUCCESS);
    DWORD type = 0;
    // Passing no data buffer asks for the type alone.
    ASSERT_EQ(::RegQueryValueExW(key.get(), L"PasswordHash", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST_F(RegistryStrings, OverwritesAndStoresTheEmptyText) {
    ASSERT_EQ(write_registry_string(subkey, "PasswordHash", "first"), std::nullopt);
    ASSERT_EQ(write_registry_string(subkey, "PasswordHash", ""), std::nullopt);
    EXPECT_EQ(read_registry_string(subkey, "PasswordHash"), "");
}

TEST_F(RegistryStrings, MissingKeyOrValueGivesNothing) {
    EXPECT_EQ(read_registry_string(subkey, "PasswordHash"), std::nullopt);
    // Creates the key with some other value, so the next read meets an existing key without the
    // wanted value; the read before it met no key at all.
    ASSERT_EQ(write_registry_string(subkey, "Other", "x"), std::nullopt);
    EXPECT_EQ(read_registry_string(subkey, "PasswordHash"), std::nullopt);
}

TEST_F(RegistryStrings, ValueOfAnotherTypeGivesNothing) {
    const DWORD number = 42;
    set_raw(L"Number", REG_DWORD, &number, sizeof number);
    // Two bytes that could pass for text, so the refusal must come from the type and not from the
    // content.
    set_raw(L"Binary", REG_BINARY, "ab", 2);
    EXPECT_EQ(read_registry_string(subkey, "Number"), std::nullopt);
    EXPECT_EQ(read_registry_string(subkey, "Binary"), std::nullopt);
}

TEST_F(RegistryStrings, ExpandableStringIsReadUnexpanded) {
    const wchar_t data[] = L"%LOCALAPPDATA%\\Kairon";
    // The size of the array includes its terminator, as registry strings normally do.
    set_raw(L"Folder", REG_EXPAND_SZ, data, sizeof data);
    EXPECT_EQ(read_registry_string(subkey, "Folder"), "%LOCALAPPDATA%\\Kairon");
}

TEST_F(RegistryStrings, StringStoredWithoutTerminatorOrWithOddSizeIsReadSafely) {
    // Six bytes, three UTF-16 units and no terminator: a reader that relied on one would run past
    // the data.
    set_raw(L"NoTerminator", REG_SZ, L"abc", 3 * sizeof(wchar_t));
    EXPECT_EQ(read_registry_string(subkey, "NoTerminator"), "abc");
    // Five bytes are two whole UTF-16 units and half of a third.
    set_raw(L"OddSize", REG_SZ, L"abc", 5);
    const auto odd = read_registry_string(subkey, "OddSize");
    ASSERT_TRUE(odd.has_value());
    // Only the two whole characters are fixed; what becomes of the half one is left open.
    EXPECT_EQ(odd->substr(0, 2), "ab");
    set_raw(L"Empty", REG_SZ, L"", 0);
    EXPECT_EQ(read_registry_string(subkey, "Empty"), "");
}

// HKCU is the user's own: a value of any size could be put there, and would be read whole.
TEST_F(RegistryStrings, AValueOverSixtyFourKilobytesIsRefusedAsUnreadable) {
    // One unit is left for the terminator, so the stored size equals the limit exactly. With a
    // limit of 65536 bytes that is 32767 letters plus the terminator.
    const std::wstring at_limit(REGISTRY_VALUE_MAX_BYTES / sizeof(wchar_t) - 1, L'a');
    set_raw(L"AtLimit", REG_SZ, at_limit.c_str(), static_cast<DWORD>((at_limit.size() + 1) * sizeof(wchar_t)));
    // A refused read would show here as size 0.
    EXPECT_EQ(read_registry_string(subkey, "AtLimit").value_or("").size(), at_limit.size());
    // One letter more, so the terminator goes past the limit: 32768 letters and the terminator
    // make 65538 bytes.
    const std::wstring over(REGISTRY_VALUE_MAX_BYTES / sizeof(wchar_t), L'a');
    set_raw(L"Over", REG_SZ, over.c_str(), static_cast<DWORD>((over.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(read_registry_string(subkey, "Over"), std::nullopt);
}

TEST_F(RegistryStrings, DeletedValueIsGoneAndDeletingAgainIsAnError) {
    ASSERT_EQ(write_registry_string(subkey, "OvixApp", "\"C:\\Program Files\\Kairon\\Ovix.exe\""), std::nullopt);
    EXPECT_EQ(delete_registry_value(subkey, "OvixApp"), std::nullopt);
    EXPECT_EQ(read_registry_string(subkey, "OvixApp"), std::nullopt);
    const auto again = delete_registry_value(subkey, "OvixApp");
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->empty());
    // A missing key is an error too, not just a missing value.
    EXPECT_TRUE(delete_registry_value(subkey + "\\Missing", "OvixApp").has_value());
}

}  // namespace
}  // namespace kairon
