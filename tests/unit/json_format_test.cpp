/*
 * Pins down the exact text that format_json writes, which a comparison of parsed values would
 * miss. Nested values take one line each, with four spaces per level and CR LF between lines, and
 * no line break follows the last brace. Keys keep the order in which they were inserted, and text
 * other than control characters, quotes and backslashes passes through unchanged.
 */
#include "core/json_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kairon {
namespace {

using nlohmann::ordered_json;

TEST(JsonFormat, NestedValuesSpreadOverIndentedLinesWithCrLf) {
    ordered_json inner = ordered_json::object();
    inner["b"] = true;
    inner["c"] = ordered_json::array({1, -2});
    ordered_json value = ordered_json::object();
    value["a"] = inner;
    value["list"] = ordered_json::array({ordered_json::object({{"x", "y"}}), "z"});
    value["n"] = nullptr;
    const std::string expected =
        "{\r\n"
        "    \"a\": {\r\n"
        "        \"b\": true,\r\n"
        "        \"c\": [\r\n"
        "            1,\r\n"
        "            -2\r\n"
        "        ]\r\n"
        "    },\r\n"
        "    \"list\": [\r\n"
        "        {\r\n"
        "            \"x\": \"y\"\r\n"
        "        },\r\n"
        "        \"z\"\r\n"
        "    ],\r\n"
        "    \"n\": null\r\n"
        "}";
    EXPECT_EQ(format_json(value), expected);
}

TEST(JsonFormat, EmptyContainersStayOnTheLineOfTheirKey) {
    ordered_json value = ordered_json::object();
    value["rules"] = ordered_json::array();
    value["days"] = ordered_json::object();
    EXPECT_EQ(format_json(value), "{\r\n    \"rules\": [],\r\n    \"days\": {}\r\n}");
    EXPECT_EQ(format_json(ordered_json::array()), "[]");
    EXPECT_EQ(format_json(ordered_json::object()), "{}");
}

TEST(JsonFormat, ScalarsAtTheTopLevel) {
    struct Case {
        ordered_json value;
        std::string text;
    };
    // The two limits show that integers do not pass through a floating-point type, which would
    // round them; UINT64_MAX also lies beyond the signed range.
    const Case cases[] = {
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
        {0, "0"},
        {15, "15"},
        {-7, "-7"},
        {ordered_json(INT64_MIN), "-9223372036854775808"},
        {ordered_json(UINT64_MAX), "18446744073709551615"},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(format_json(c.value), c.text) << c.text;
}

TEST(JsonFormat, StringsEscapeOnlyQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The length 4 is given because the text starts with a zero byte, which would otherwise end
    // it. Control characters without a short escape are written with four lowercase hex digits, so
    // byte 1b ends in 001b.
    const Case cases[] = {
        {"ルール 1", "\"ルール 1\""},
        {"C:\\Data\\h.csv", "\"C:\\\\Data\\\\h.csv\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
        {std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
        {"\x7f/\xC2\x85\xE3\x80\x80", "\"\x7f/\xC2\x85\xE3\x80\x80\""},  // DEL, the slash and U+0085 as they are
    };
    for (const Case& c : cases) EXPECT_EQ(format_json(ordered_json(c.text)), c.written) << c.written;
}

TEST(JsonFormat, KeysAreEscapedLikeValuesAndKeepTheirOrder) {
    ordered_json value = ordered_json::object();
    // Inserting z before a shows that keys are not sorted, and the quote in this key shows that
    // keys go through the same escaping as values.
    value["z\"1"] = 1;
    value["日本"] = 2;
    value["a"] = 3;
    EXPECT_EQ(format_json(value), "{\r\n    \"z\\\"1\": 1,\r\n    \"日本\": 2,\r\n    \"a\": 3\r\n}");
}

TEST(JsonFormat, OutputReadsBackAsTheSameValue) {
    const ordered_json value = ordered_json::parse(R"({"k":[{"a":"\u0001\"\\ü"},[],{},[[1]]],"t":false})");
    EXPECT_EQ(ordered_json::parse(format_json(value)), value);
}

}  // namespace
}  // namespace kairon
