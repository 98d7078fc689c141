/*
 * Checks the small Windows helpers that the other code builds on: conversion between UTF-8 and
 * UTF-16, error texts, the owners of handles and registry keys, and the system directory.
 */
#include "os/win32/win32_util.h"

#include <gtest/gtest.h>

namespace kairon {
namespace {

TEST(Win32Text, RoundTripsJapaneseBetweenUtf8AndUtf16) {
    // The last character lies outside the 16-bit range: four bytes in UTF-8 and a surrogate pair
    // in UTF-16.
    const std::string utf8 = "制限時間到達 ABC 😀";
    const std::wstring wide = to_wide(utf8);
    EXPECT_EQ(wide, L"制限時間到達 ABC \U0001F600");
    EXPECT_EQ(to_utf8(wide), utf8);
}

TEST(Win32Text, EmptyTextStaysEmpty) {
    EXPECT_EQ(to_wide(""), L"");
    EXPECT_EQ(to_utf8(L""), "");
}

TEST(Win32Text, InvalidInputIsReplacedNotRefused) {
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(to_wide("a\xFF" "b"), L"a\uFFFDb");
    const std::wstring lone_surrogate{L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(to_utf8(lone_surrogate), "a\xEF\xBF\xBD" "b");
}

TEST(Win32ErrorText, IsTheSystemsTextWithoutLineEndOrFullStop) {
    const std::string text = windows_error_text(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    // This would be the form for a code without a text, so it shows that the system's own text was
    // found.
    EXPECT_NE(text, "error 2");
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    EXPECT_NE(text.back(), ' ');
}

TEST(Win32ErrorText, UnknownCodeGivesItsNumber) {
    // 0x2000FFFF is 536870912 + 65535, printed as an unsigned decimal number.
    EXPECT_EQ(windows_error_text(0x2000FFFFu), "error 536936447");
}

TEST(Win32Handles, OwnerClosesItsHandleAndMovesOwnership) {
    unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE raw = event.get();
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(raw, &flags));

    unique_handle moved(std::move(event));
    // The old owner must be empty, or both would close the same handle.
    EXPECT_FALSE(event);
    EXPECT_EQ(moved.get(), raw);
    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_FALSE(::GetHandleInformation(raw, &flags));
}

TEST(Win32Handles, KeyOwnerReleasesAndReturnsTheKey) {
    unique_hkey key;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
    // Gives up the key without closing it, so the next owner has to take it over and close it.
    HKEY raw = key.release();
    EXPECT_FALSE(key);
    unique_hkey again(raw);
    EXPECT_TRUE(again);
}

TEST(Win32SystemDirectory, IsAnExistingFolder) {
    const auto directory = system_directory();
    ASSERT_TRUE(directory.has_value());
    const DWORD attributes = ::GetFileAttributesW(directory->c_str());
    // Must come before the flag test: INVALID_FILE_ATTRIBUTES has all bits set and would pass for
    // a folder.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
}  // namespace kairon
