/*
 * Checks the text helpers with tables of input and expected output: strict and lenient UTF-8,
 * stripping of white space, classing of single code points, and reading of bounded decimal
 * numbers. Most rows sit at an edge, such as a cut-off sequence or a value one above the limit.
 * Inputs are written as raw bytes where the source text could not show them.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kairon {
namespace {

struct Utf8Case {
    const char* label;
    std::string bytes;
    bool valid;
    std::string lenient;  // what remains when the ill-formed sequences are dropped
};

// Some literals are split, as in "a\x80" "b", because a hexadecimal escape takes in every hex
// digit that follows and would swallow the b. Dropping must stop at the next valid start: E5 E5 85
// 83 loses only its first byte, and the other three still give 元.
const Utf8Case utf8_cases[] = {
    {"empty", "", true, ""},
    {"ascii", "2026/1/1,abc", true, "2026/1/1,abc"},
    {"japanese", "元日", true, "元日"},
    {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"byte-order mark kept", "\xEF\xBB\xBF" "1", true, "\xEF\xBB\xBF" "1"},
    {"largest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"lone continuation", "a\x80" "b", false, "ab"},
    {"cp932 bytes of 元日", "1,\x8C\xB3\x93\xFA", false, "1,"},
    {"truncated at end", "a\xE5\x85", false, "a"},
    {"truncated before ascii", "\xE5\x85" "1", false, "1"},
    {"truncated before a valid one", "\xE5\xE5\x85\x83", false, "元"},
    {"overlong slash", "\xC0\xAF" "/", false, "/"},
    {"overlong three bytes", "\xE0\x80\xAF", false, ""},
    {"surrogate", "\xED\xA0\x80" "x", false, "x"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, ""},
    {"invalid lead bytes", "\xFE\xFF" "z", false, "z"},
};

TEST(Text, StrictAndLenientUtf8) {
    for (const Utf8Case& c : utf8_cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.label;
        EXPECT_EQ(decode_utf8_lenient(c.bytes), c.lenient) << c.label;
        // What is left must itself be well formed, so the removal may not join neighbouring bytes
        // into a new bad sequence.
        EXPECT_TRUE(is_valid_utf8(decode_utf8_lenient(c.bytes))) << c.label;
    }
}

TEST(Text, StripRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string stripped;
    };
    const Case cases[] = {
        {"  2026/1/12\t", "2026/1/12"},
        {"\xE3\x80\x80" "2026/1/12" "\xE3\x80\x80", "2026/1/12"},  // ideographic space
        {"\xC2\xA0" "x" "\xC2\xA0", "x"},                          // no-break space
        {"\r\n\v\f\x1C x \x1F", "x"},
        {"\xE2\x80\x83" "a b" "\xE2\x80\xA8", "a b"},  // em space, line separator
        {"a \xE3\x80\x80 b", "a \xE3\x80\x80 b"},
        {"   ", ""},
        {"", ""},
        {"\xEF\xBB\xBF" "2026/1/1", "\xEF\xBB\xBF" "2026/1/1"},  // the byte-order mark is not white space
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},                // nor is the zero-width space
        {" \x80 ", "\x80"},                                      // ill-formed bytes stop the stripping
        {"\xE3\x80", "\xE3\x80"},
    };
    // The last row is an ideographic space without its third byte. It is ill-formed, so it stays,
    // and white space inside a text stays too.
    for (const Case& c : cases) EXPECT_EQ(strip_white_space(c.text), c.stripped) << c.text;
}

TEST(Text, WhiteSpaceCodePoints) {
    for (const char32_t space : {U'\t', U' ', U'\x85', U'\xA0', U'\x1680', U'\x2000', U'\x200A', U'\x3000', U'\x205F'}) {
        // The cast makes a failure print the code point as a number.
        EXPECT_TRUE(is_white_space(space)) << static_cast<unsigned>(space);
    }
    // Several of these are near misses: U+200B follows the last space of the U+2000 range, and
    // U+3001 follows the ideographic space.
    for (const char32_t other : {U'a', U'\x7F', U'\x180E', U'\x200B', U'\xFEFF', U'\x3001'}) {
        EXPECT_FALSE(is_white_space(other)) << static_cast<unsigned>(other);
    }
}

TEST(Text, AsciiDigitsUpToALimit) {
    struct Case {
        const char* text;
        std::int64_t most;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"0", 0, 0},         {"00", 0, 0},       {"1", 0, std::nullopt},  {"23", 23, 23},   {"023", 23, 23},
        {"24", 23, std::nullopt},                {"9", 5, std::nullopt},  {"", 99, std::nullopt},
        {" 1", 99, std::nullopt},                {"1 ", 99, std::nullopt}, {"+1", 99, std::nullopt},
        {"-1", 99, std::nullopt},                {"１", 99, std::nullopt},  {"1.0", 99, std::nullopt},
        {"9223372036854775807", INT64_MAX, INT64_MAX},
        {"9223372036854775808", INT64_MAX, std::nullopt},
        {"000000000000000000000000000007", 7, 7},
    };
    // The limit is inclusive and applies to the value, not the number of digits: "023" passes for
    // 23 and a long run of zeros before 7 gives 7. One above INT64_MAX must give nothing rather
    // than wrap round. Signs, spaces and full-width digits are refused.
    for (const Case& c : cases) EXPECT_EQ(read_ascii_digits(c.text, c.most), c.value) << "'" << c.text << "' up to " << c.most;
}

}  // namespace
}  // namespace kairon
