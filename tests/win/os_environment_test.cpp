/*
 * Checks what Win32Environment().get returns for a UTF-8 name: the value as UTF-8, empty text for
 * a variable that is set but empty, and nullopt for one that is not set. Each test puts its
 * variable in place through a scoped object that lives until the test ends, under a name that no
 * other test here uses.
 */
#include "os/win32/win32_ports.h"

#include <gtest/gtest.h>

#include "win/os_test_support.h"

namespace kairon {
namespace {

TEST(Win32Environment, ReadsASetVariable) {
    test::ScopedEnvironmentVariable variable(L"KAIRON_TEST_PLAIN", L"C:\\Users\\taro\\AppData\\Local");
    EXPECT_EQ(Win32Environment().get("KAIRON_TEST_PLAIN"), "C:\\Users\\taro\\AppData\\Local");
}

TEST(Win32Environment, UnsetVariableGivesNothing) {
    test::ScopedEnvironmentVariable variable(L"KAIRON_TEST_UNSET", nullptr);
    EXPECT_EQ(Win32Environment().get("KAIRON_TEST_UNSET"), std::nullopt);
}

TEST(Win32Environment, EmptyVariableGivesEmptyText) {
    test::ScopedEnvironmentVariable variable(L"KAIRON_TEST_EMPTY", L"");
    EXPECT_EQ(Win32Environment().get("KAIRON_TEST_EMPTY"), std::string());
}

TEST(Win32Environment, JapaneseValueComesBackInUtf8) {
    test::ScopedEnvironmentVariable variable(L"KAIRON_TEST_JAPANESE", L"C:\\ユーザー\\太郎");
    EXPECT_EQ(Win32Environment().get("KAIRON_TEST_JAPANESE"), "C:\\ユーザー\\太郎");
}

TEST(Win32Environment, LongValueIsReadWhole) {
    const std::wstring value(5000, L'x');
    test::ScopedEnvironmentVariable variable(L"KAIRON_TEST_LONG", value.c_str());
    EXPECT_EQ(Win32Environment().get("KAIRON_TEST_LONG"), std::string(5000, 'x'));
}

TEST(Win32Environment, ImpossibleNamesGiveNothing) {
    EXPECT_EQ(Win32Environment().get(""), std::nullopt);
    // An equals sign ends the name in a Windows environment block, so no variable can be called
    // this.
    EXPECT_EQ(Win32Environment().get("A=B"), std::nullopt);
}

}  // namespace
}  // namespace kairon
