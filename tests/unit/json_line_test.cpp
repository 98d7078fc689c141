/*
 * Compares two ways of reading a line that holds one JSON object: a quick reader, and one built on
 * the JSON library that serves as the reference. Well-formed, odd and broken lines go through
 * both, and a second test checks the values that the quick entry point returns for a flat object.
 */
#include "core/json_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kairon {
namespace {

using Kind = JsonScalar::Kind;

// Both readings find the same members with the same values, or both refuse the line.
void expect_same_reading(const std::string& line) {
    const auto quick = JsonLineObject::read(line);
    const auto library = JsonLineObject::read_with_library(line);
    // ASSERT leaves only this helper, so the caller's loop goes on with the remaining lines after
    // a mismatch.
    ASSERT_EQ(quick.has_value(), library.has_value()) << line;
    if (!quick) return;
    // Walking the members of both results catches a key that only one of them has. Values are
    // compared through find(), so a repeated key is judged by the value that the lookup settles
    // on.
    for (const auto* object : {&*quick, &*library}) {
        for (const auto& [key, value] : object->members()) {
            const JsonScalar* a = quick->find(key);
            const JsonScalar* b = library->find(key);
            ASSERT_TRUE(a && b) << line << " key " << key;
            EXPECT_EQ(*a, *b) << line << " key " << key;
        }
    }
}

TEST(JsonLine, TheQuickReadingDecidesAsTheLibraryDoes) {
    // The list states no outcome, only that both readers must agree. It covers the edges of the
    // 64-bit range, invalid UTF-8 and text after the object; the lengths 11 and 8 keep the zero
    // bytes in the last two lines.
    const std::vector<std::string> lines = {
        R"({"time":"2026-12-16T21:30:05+09:00","event":"extended","minutes":10})",
        R"(  { "a" : "b" , "c":-12 ,"d":true,"e":false,"f":null }  )"
        "\r",
        "{}",
        " { } ",
        R"({"a":0,"b":-0,"c":9223372036854775807,"d":-9223372036854775808})",
        R"({"a":9223372036854775808})",
        R"({"a":18446744073709551615})",
        R"({"a":18446744073709551616})",
        R"({"a":-9223372036854775809})",
        R"({"a":1.5})",
        R"({"a":1e3})",
        R"({"a":01})",
        R"({"a":-})",
        R"({"a":+1})",
        R"({"a":"x\"y","b":"\u00e9"})",
        R"({"t\u0069me":"x"})",
        R"({"a":{"b":[1,2,{"c":null}]},"d":"e"})",
        R"({"a":[]})",
        R"({"a":1,"a":"two"})",
        "{\"a\":\"\xE6\x97\xA5\xE6\x9C\xAC\"}",
        "{\"a\":\"\xFF\"}",
        "{\"a\":\"\xED\xA0\x80\"}",
        "{\"a\":\"\xC0\xAF\"}",
        "{\"a\":\"tab\there\"}",
        "\xEF\xBB\xBF{\"a\":1}",
        R"({"a":truex})",
        R"({"a":tru})",
        R"({"a":nul})",
        R"({"a":1,})",
        R"({,"a":1})",
        R"({"a" 1})",
        R"({"a":1}{"b":2})",
        R"({"a":1} x)",
        R"([{"a":1}])",
        R"("a")",
        "",
        "{",
        R"({"a)",
        R"({"a":"b)",
        std::string("{\"a\":\"b\0c\"}", 11),
        std::string("{\"a\":1}\0", 8),
    };
    for (const std::string& line : lines) expect_same_reading(line);
}

TEST(JsonLine, ReadsThePlainValuesOfAFlatObject) {
    // The key s occurs twice and the later value wins. A fraction and a nested object become
    // members of kind other instead of making the line unreadable.
    const auto object = JsonLineObject::read(R"({"s":"日本","i":-42,"b":false,"n":null,"f":2.5,"o":{"x":1},"s":"last"})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->find("s")->text, "last");
    EXPECT_EQ(object->find("i")->kind, Kind::integer);
    EXPECT_EQ(object->find("i")->integer, -42);
    EXPECT_EQ(object->find("b")->kind, Kind::boolean);
    EXPECT_FALSE(object->find("b")->boolean);
    EXPECT_EQ(object->find("n")->kind, Kind::null);
    EXPECT_EQ(object->find("f")->kind, Kind::other);
    EXPECT_EQ(object->find("o")->kind, Kind::other);
    EXPECT_EQ(object->find("missing"), nullptr);
}

}  // namespace
}  // namespace kairon
