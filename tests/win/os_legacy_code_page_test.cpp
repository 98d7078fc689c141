/*
 * Checks the decoding of Japanese legacy text to UTF-8 under two encodings: windows_932 with its
 * vendor extensions, and the stricter shift_jis. A table runs each byte string through both,
 * separate tests check the error texts, and the last one decodes the whole holiday file. Bytes
 * that an encoding does not allow must give an error; they are never replaced or dropped.
 */
#include "core/legacy_code_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/driver.h"

namespace kairon {
namespace {

struct DecodingCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> windows_932;  // nothing: refused
    std::optional<std::string> shift_jis;
};

class LegacyDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(LegacyDecoding, DecodesOrRefusesAsEachEncodingShould) {
    const DecodingCase& sample = GetParam();
    for (const auto& [encoding, expected] : {std::pair{LegacyEncoding::windows_932, sample.windows_932},
                                             std::pair{LegacyEncoding::shift_jis, sample.shift_jis}}) {
        const Expected<std::string> decoded = decode_legacy_code_page(sample.bytes, encoding);
        const std::optional<std::string> text = decoded ? std::optional<std::string>(*decoded) : std::nullopt;
        EXPECT_EQ(text, expected) << (encoding == LegacyEncoding::shift_jis ? "shift_jis" : "cp932") << ": " << decoded.error();
        // The error text must be empty exactly when decoding succeeded, so a refusal without a
        // reason fails here.
        EXPECT_EQ(decoded.error().empty(), expected.has_value()) << decoded.error();
    }
}

// The rows in the middle hold vendor characters and the user-defined area, which only windows_932
// accepts; F0 40 becomes U+E000, the first private use character. The last two rows fail in both:
// 0x20 cannot be a second byte, and 0x82 has none after it.
INSTANTIATE_TEST_SUITE_P(
    Table, LegacyDecoding,
    testing::Values(
        DecodingCase{"Empty", "", "", ""},
        DecodingCase{"Ascii", "1955/1/1,x\r\n", "1955/1/1,x\r\n", "1955/1/1,x\r\n"},
        DecodingCase{"Kanji", "\x93\xFA\x96\x7B\x8C\xEA", "日本語", "日本語"},
        DecodingCase{"HalfWidthKatakana", "\xB1\xB2", "ｱｲ", "ｱｲ"},
        DecodingCase{"FirstKanjiOfRow16", "\x88\x9F", "亜", "亜"},
        DecodingCase{"NecSpecialCircledOne", "\x87\x40", "①", std::nullopt},
        DecodingCase{"NecSelectedIbmExtension", "\xED\x40", "纊", std::nullopt},
        DecodingCase{"IbmExtensionSmallRomanOne", "\xFA\x40", "ⅰ", std::nullopt},
        DecodingCase{"UserDefinedArea", "\xF0\x40", "\xEE\x80\x80", std::nullopt},
        DecodingCase{"InvalidTrailByte", "a\x81\x20", std::nullopt, std::nullopt},
        DecodingCase{"TruncatedAtTheEnd", "ab\x82", std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<DecodingCase>& info) { return std::string(info.param.name); });

TEST(LegacyDecodingErrors, NameTheEncodingAndThePosition) {
    const Expected<std::string> not_plain = decode_legacy_code_page("abc\xFA\x40", LegacyEncoding::shift_jis);
    EXPECT_FALSE(not_plain);
    EXPECT_NE(not_plain.error().find("shift_jis"), std::string::npos) << not_plain.error();
    // Positions count from 0, so the pair after "abc" is at 3.
    EXPECT_NE(not_plain.error().find("position 3"), std::string::npos) << not_plain.error();

    const Expected<std::string> invalid = decode_legacy_code_page("\x93\xFA" "x\x81\x20", LegacyEncoding::windows_932);
    EXPECT_FALSE(invalid);
    EXPECT_NE(invalid.error().find("cp932"), std::string::npos) << invalid.error();
    // The position counts bytes and not characters: one kanji of two bytes and an "x" come before
    // the bad pair, which gives 3 rather than 2.
    EXPECT_NE(invalid.error().find("position 3"), std::string::npos) << invalid.error();
}

TEST(LegacyDecodingOfTheHolidayFile, DecodesTheCabinetOfficeFileCompletely) {
    const std::wstring folder = e2e::env(L"KAIRON_SHARED_DATA_DIR");
    ASSERT_FALSE(folder.empty()) << "KAIRON_SHARED_DATA_DIR is not set";
    const std::string bytes = e2e::read_file(std::filesystem::path(folder) / L"syukujitsu.csv");
    // Pins the exact input, since the counts below hold only for this edition of the file.
    ASSERT_EQ(bytes.size(), 21538u);

    // Both encodings must give the same result, so the file may hold no vendor characters.
    for (const LegacyEncoding encoding : {LegacyEncoding::windows_932, LegacyEncoding::shift_jis}) {
        const Expected<std::string> text = decode_legacy_code_page(bytes, encoding);
        ASSERT_TRUE(text.has_value()) << text.error();
        // The byte count of the whole file in UTF-8, as iconv gives it.
        EXPECT_EQ(text->size(), 25964u);
        EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1068);
        EXPECT_EQ(text->rfind("国民の祝日・休日月日,国民の祝日・休日名称", 0), 0u);
        EXPECT_NE(text->find("\n1955/1/15,成人の日"), std::string::npos);
        EXPECT_NE(text->find("2027/11/23,勤労感謝の日"), std::string::npos);
        // These bytes are U+FFFD, which a lenient decoder would put in place of bytes it cannot
        // read.
        EXPECT_EQ(text->find("\xEF\xBF\xBD"), std::string::npos) << "replacement character in the output";
    }
}

}  // namespace
}  // namespace kairon
