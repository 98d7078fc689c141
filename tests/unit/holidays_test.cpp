/*
 * Checks how holiday lists are read, starting with small parts and ending with whole files. Bytes
 * are decoded to text, the text is split into CSV records, and the first field of a record becomes
 * a date if it can. The strict file reader reports failures with their reason, while the lenient
 * one fills a HolidaySet with what it can use. Dates come in as slash or dash text and go out as
 * zero-padded yyyy-mm-dd text.
 */
#include "core/holidays.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/legacy_code_page.h"
#include "core/text.h"
#include "scratch_dir.h"

namespace kairon {
namespace {

using test::read_bytes;
using test::ScratchDir;

using test::cabinet_office_file;
using test::fixtures;
const std::string no_dates_error = "有効な祝日データが見つかりませんでした。";

// The set is an ordered list of text, not a set of days. Adding 2026-05-05 twice leaves two
// entries, so size() is 3, and a Date is stored and looked up in its zero-padded form. The same
// day written as 2026-5-5 is not found.
TEST(HolidaySet, KeepsFileOrderAndDuplicatesAndMatchesByExactText) {
    HolidaySet set;
    set.add(std::string("2026-05-05"));
    set.add(Date{2026, 1, 1});
    set.add(std::string("2026-05-05"));
    EXPECT_EQ(set.entries(), (std::vector<std::string>{"2026-05-05", "2026-01-01", "2026-05-05"}));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(Date{2026, 1, 1}));
    EXPECT_TRUE(set.contains(std::string("2026-05-05")));
    EXPECT_FALSE(set.contains(std::string("2026-5-5")));
    EXPECT_FALSE(set.contains(Date{2026, 1, 2}));
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(Date{2026, 1, 1}));
}

// Reads a text to its end and collects the records, so that a case can be compared as one value.
// push_back copies the fields, because the same vector is filled again by the next call.
std::vector<std::vector<std::string>> records_of(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    CsvReader reader(text);
    std::vector<std::string> fields;
    while (reader.next(fields)) records.push_back(fields);
    return records;
}

// A record may end in CR LF, LF or CR, and a line break at the end of the text opens no further
// record. Quotes count only at the start of a field; inside them commas and line breaks are plain
// text and a doubled quote stands for one.
TEST(CsvReader, RecordsInTheCommonSpreadsheetForm) {
    using Records = std::vector<std::vector<std::string>>;
    struct Case {
        const char* label;
        std::string text;
        Records records;
    };
    // A blank line gives a record with no fields, while an empty pair of quotes gives one empty
    // field. In the blank-lines case the CR LF, the LF and the CR each end a blank record before
    // the record with a.
    const Case cases[] = {
        {"empty text", "", {}},
        {"crlf", "a,b\r\nc\r\n", {{"a", "b"}, {"c"}}},
        {"lf and cr", "a\nb\rc", {{"a"}, {"b"}, {"c"}}},
        {"blank lines have no fields", "\r\n\n\ra\r\n", {{}, {}, {}, {"a"}}},
        {"empty fields", ",a,\r\n", {{"", "a", ""}}},
        {"trailing comma at the end", "a,", {{"a", ""}}},
        {"quoted with comma", "\"2026/1/1\",\"a,b\"\n", {{"2026/1/1", "a,b"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"quoted field spans lines", "\"a\r\nb\",c\r\nd", {{"a\r\nb", "c"}, {"d"}}},
        {"quote inside an unquoted field is literal", "ab\"c,d", {{"ab\"c", "d"}}},
        {"text after a closing quote joins the field", "\"ab\"cd,e", {{"abcd", "e"}}},
        {"unterminated quote takes the rest", "\"abc\r\ndef", {{"abc\r\ndef"}}},
        {"empty quoted field", "\"\"", {{""}}},
        {"lone quote", "\"", {{""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(records_of(c.text), c.records) << c.label;
}

// A year has exactly four digits, month and day one or two, and both separators must be the same
// character. The day must exist: 2024/2/29 passes as a leap day and 2026/2/30 does not.
TEST(HolidayDateField, AcceptsSlashAndDashDatesOfOneOrTwoDigits) {
    struct Case {
        std::string field;
        std::optional<Date> date;
    };
    // Blanks around the date are trimmed, including the ideographic space U+3000 (bytes E3 80 80),
    // but a blank inside it or a byte-order mark before it is refused. The byte literals are split
    // from the digits because a hex escape would swallow the digits that follow.
    const Case cases[] = {
        {"2026/1/1", Date{2026, 1, 1}},
        {"2026/01/01", Date{2026, 1, 1}},
        {"2026-05-07", Date{2026, 5, 7}},
        {"2026-5-7", Date{2026, 5, 7}},
        {"  2026/1/12 \t", Date{2026, 1, 12}},
        {"\xE3\x80\x80" "2026/1/12" "\xE3\x80\x80", Date{2026, 1, 12}},
        {"2024/2/29", Date{2024, 2, 29}},
        {"2026/2/30", std::nullopt},
        {"2026/13/1", std::nullopt},
        {"2026/0/1", std::nullopt},
        {"2026/1/0", std::nullopt},
        {"2026/1-1", std::nullopt},
        {"2026-1/1", std::nullopt},
        {"26/1/1", std::nullopt},
        {"02026/1/1", std::nullopt},
        {"0000/1/1", std::nullopt},
        {"2026/001/1", std::nullopt},
        {"2026/1/1x", std::nullopt},
        {"2026/1/1,", std::nullopt},
        {"2026/ 1/1", std::nullopt},
        {"２０２６/1/1", std::nullopt},
        {"\xEF\xBB\xBF" "2026/1/1", std::nullopt},
        {"2026年1月1日", std::nullopt},
        {"国民の祝日・休日月日", std::nullopt},
        {"", std::nullopt},
        {"2026//1", std::nullopt},
        {"2026/1/", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_holiday_date_field(c.field), c.date) << c.field;
}

// The first decoding that accepts all the bytes wins: UTF-8, with a leading byte-order mark
// removed, then code page 932, then Shift_JIS.
TEST(HolidayDecoding, TriesUtf8ThenTheJapaneseCodePages) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    };
    // Order matters where two decodings accept the same bytes: 81 60 becomes U+FF5E (EF BD 9E)
    // under code page 932, so trying Shift_JIS earlier would change the text. Empty input and a
    // lone byte-order mark are successes with empty text.
    const Case cases[] = {
        {"utf-8", "2026/1/1,元日\r\n", "2026/1/1,元日\r\n"},
        {"utf-8 with byte-order mark", "\xEF\xBB\xBF" "2026/1/1,元日", "2026/1/1,元日"},
        {"only a byte-order mark", "\xEF\xBB\xBF", ""},
        {"empty", "", ""},
        {"code page 932", "2026/1/1,\x8C\xB3\x93\xFA", "2026/1/1,元日"},
        // The same bytes read as Shift_JIS would give the wave dash U+301C instead.
        {"code page 932 before Shift_JIS", "\x81\x60", "\xEF\xBD\x9E"},
        {"NEC extension of code page 932", "\x87\x40", "①"},
    };
    for (const Case& c : cases) {
        const Expected<std::string> decoded = decode_holiday_csv_bytes(c.bytes);
        ASSERT_TRUE(decoded.has_value()) << c.label << ": " << decoded.error();
        EXPECT_EQ(*decoded, c.text) << c.label;
    }
}

TEST(HolidayDecoding, BytesThatFitNoDecodingFailWithTheLastError) {
    for (const std::string& bytes : {std::string("2026/1/1,\x81"), std::string("\xFF\xFE"), std::string("a\x85\x40")}) {
        const Expected<std::string> decoded = decode_holiday_csv_bytes(bytes);
        EXPECT_FALSE(decoded.has_value());
        EXPECT_TRUE(decoded.error().starts_with("unsupported encoding: ")) << decoded.error();
        // Shift_JIS is tried last, so its name in the message shows that the last reason is the
        // one kept.
        EXPECT_NE(decoded.error().find("SHIFT_JIS"), std::string::npos) << decoded.error();
    }
}

// The decoded text, or nothing when the decoder refused.
std::optional<std::string> text_of(const Expected<std::string>& decoded) {
    // As an optional, a refused decoding simply compares unequal to the wanted text, where
    // dereferencing it would read a value that is not there.
    return decoded ? std::optional<std::string>(*decoded) : std::nullopt;
}

// Positions count bytes from zero: in ab 87 40 the pair that plain Shift_JIS lacks starts at byte
// 2, and in abc 81 the cut-off lead byte is byte 3.
TEST(LegacyCodePage, ReportsTheReasonAndThePosition) {
    EXPECT_EQ(text_of(decode_legacy_code_page("ab\x8C\xB3", LegacyEncoding::shift_jis)), "ab元");
    EXPECT_EQ(text_of(decode_legacy_code_page("", LegacyEncoding::windows_932)), "");

    const Expected<std::string> not_plain = decode_legacy_code_page("ab\x87\x40", LegacyEncoding::shift_jis);
    EXPECT_FALSE(not_plain.has_value());
    EXPECT_NE(not_plain.error().find("at byte 2"), std::string::npos) << not_plain.error();
    const Expected<std::string> cut_off = decode_legacy_code_page("abc\x81", LegacyEncoding::windows_932);
    EXPECT_FALSE(cut_off.has_value());
    EXPECT_NE(cut_off.error().find("at byte 3"), std::string::npos) << cut_off.error();

    // Long input grows the output buffer more than once.
    std::string long_input;
    // Each 元 takes two bytes in code page 932 and three in UTF-8, so 10000 input bytes must give
    // 15000 output bytes.
    for (int i = 0; i < 5000; ++i) long_input += "\x8C\xB3";
    const Expected<std::string> long_text = decode_legacy_code_page(long_input, LegacyEncoding::windows_932);
    ASSERT_TRUE(long_text.has_value()) << long_text.error();
    EXPECT_EQ(long_text->size(), 15000u);
}

// Only the first field of a record is looked at, so the record with 元日 first and a date second
// gives nothing. The header, the blank line and impossible dates are skipped without an error,
// because other records do hold dates.
TEST(HolidayParsing, TakesTheFirstFieldOfEachRecordThatHoldsADate) {
    const std::string text =
        "国民の祝日・休日月日,国民の祝日・休日名称\r\n"
        "2026/1/1,元日\r\n"
        "\r\n"
        "  2026/1/12  ,成人の日\r\n"
        "\"2026/2/11\",\"建国記念の日\"\r\n"
        "2026/2/30,存在しない日\r\n"
        "2026/13/1,十三月\r\n"
        "2026/1-1,混在\r\n"
        "2026-05-07\r\n"
        "元日,2026/1/1\r\n"
        "2026/1/1,元日（重複）\n"
        "1999/12/31";
    const HolidayParse parse = parse_holiday_csv_text(text);
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_EQ(parse.error, "");
    // Six of the twelve records give a date. File order and the repeated 2026-01-01 are kept. The
    // years below come from comparing the dates, not from their position: the smallest, 1999,
    // stands at the very end.
    EXPECT_EQ(parse.dates,
              (std::vector<std::string>{"2026-01-01", "2026-01-12", "2026-02-11", "2026-05-07", "2026-01-01", "1999-12-31"}));
    EXPECT_EQ(parse.count, 6u);
    EXPECT_EQ(parse.min_year, 1999);
    EXPECT_EQ(parse.max_year, 2026);
}

TEST(HolidayParsing, TextsWithoutAnyDateFail) {
    for (const std::string text : {"", "\r\n\r\n", "国民の祝日・休日月日,国民の祝日・休日名称\r\n", "2026/2/30,x\r\n2026年1月1日\r\n"}) {
        const HolidayParse parse = parse_holiday_csv_text(text);
        EXPECT_FALSE(parse.ok) << text;
        EXPECT_EQ(parse.error, no_dates_error) << text;
        EXPECT_TRUE(parse.dates.empty()) << text;
        EXPECT_EQ(parse.count, 0u) << text;
    }
}

// Decoding removes the byte-order mark for the strict reader. For the lenient one it stays glued
// to the first field, which then is no date, so 2026-01-01 is missing although the file still
// counts as loaded.
TEST(HolidayFiles, ByteOrderMarkHidesTheFirstDateFromTheMonitorOnly) {
    const HolidayFileRead strict = read_holiday_file_strict(fixtures / "holidays_utf8_bom.csv");
    ASSERT_EQ(strict.status, LoadStatus::loaded) << strict.parse.error;
    EXPECT_EQ(strict.parse.dates, (std::vector<std::string>{"2026-01-01", "2026-01-12", "2026-02-11"}));

    HolidaySet lenient;
    const LoadResult result = read_holiday_file_lenient(fixtures / "holidays_utf8_bom.csv", lenient);
    ASSERT_EQ(result.status, LoadStatus::loaded) << result.error;
    EXPECT_EQ(lenient.entries(), (std::vector<std::string>{"2026-01-12", "2026-02-11"}));
}

TEST(HolidayFiles, CodePage932FileGivesTheSameDatesToBothReaders) {
    const std::filesystem::path file = fixtures / "holidays_cp932.csv";
    const std::string bytes = read_bytes(file);
    // These two checks guard the test itself: a file that was valid UTF-8 or plain Shift_JIS would
    // not prove that code page 932 was used.
    ASSERT_FALSE(is_valid_utf8(bytes));
    ASSERT_FALSE(decode_legacy_code_page(bytes, LegacyEncoding::shift_jis).has_value());
    const Expected<std::string> decoded = decode_holiday_csv_bytes(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(std::optional<std::string>(*decoded), text_of(decode_legacy_code_page(bytes, LegacyEncoding::windows_932)));
    EXPECT_NE(decoded->find("振替休日①"), std::string::npos);

    const HolidayFileRead strict = read_holiday_file_strict(file);
    ASSERT_EQ(strict.status, LoadStatus::loaded) << strict.parse.error;
    const std::vector<std::string> expected = {"2026-01-01", "2026-01-12", "2026-02-11", "2026-03-20", "2026-05-06"};
    EXPECT_EQ(strict.parse.dates, expected);
    EXPECT_EQ(strict.parse.count, 5u);
    EXPECT_EQ(strict.parse.min_year, 2026);
    EXPECT_EQ(strict.parse.max_year, 2026);

    HolidaySet lenient;
    EXPECT_EQ(read_holiday_file_lenient(file, lenient).status, LoadStatus::loaded);
    EXPECT_EQ(lenient.entries(), expected);
}

TEST(HolidayFiles, TheCabinetOfficeFile) {
    const std::string bytes = read_bytes(cabinet_office_file);
    ASSERT_FALSE(bytes.empty());
    // The first two decodings (UTF-8 with and without byte-order mark) fail; code page 932 fits.
    ASSERT_FALSE(is_valid_utf8(bytes));
    const Expected<std::string> cp932 = decode_legacy_code_page(bytes, LegacyEncoding::windows_932);
    ASSERT_TRUE(cp932.has_value()) << cp932.error();
    const Expected<std::string> decoded = decode_holiday_csv_bytes(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, *cp932);
    EXPECT_TRUE(decoded->starts_with("国民の祝日・休日月日,国民の祝日・休日名称\r\n1955/1/1,元日\r\n"));

    const HolidayFileRead strict = read_holiday_file_strict(cabinet_office_file);
    ASSERT_EQ(strict.status, LoadStatus::loaded) << strict.parse.error;
    // These figures belong to the stored copy of the file, which runs from 1955-01-01 to
    // 2027-11-23; a copy with other years needs new ones.
    EXPECT_EQ(strict.parse.count, 1067u);
    EXPECT_EQ(strict.parse.min_year, 1955);
    EXPECT_EQ(strict.parse.max_year, 2027);
    EXPECT_EQ(strict.parse.dates.front(), "1955-01-01");
    EXPECT_EQ(strict.parse.dates.back(), "2027-11-23");

    HolidaySet lenient;
    ASSERT_EQ(read_holiday_file_lenient(cabinet_office_file, lenient).status, LoadStatus::loaded);
    EXPECT_EQ(lenient.entries(), strict.parse.dates);
    EXPECT_TRUE(lenient.contains(Date{2026, 1, 12}));   // 成人の日
    EXPECT_TRUE(lenient.contains(Date{2026, 5, 6}));    // 振替休日
    EXPECT_FALSE(lenient.contains(Date{2026, 1, 13}));
}

TEST(HolidayFiles, MissingAndUnreadableFiles) {
    ScratchDir scratch;
    HolidaySet set;
    // An old entry is put in before each lenient read, so an empty set afterwards shows that the
    // reader clears it even when nothing can be loaded.
    set.add(std::string("2026-01-01"));

    EXPECT_EQ(read_holiday_file_lenient(scratch.path() / "none.csv", set).status, LoadStatus::missing);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(read_holiday_file_strict(scratch.path() / "none.csv").status, LoadStatus::missing);

    set.add(std::string("2026-01-01"));
    const LoadResult empty_path = read_holiday_file_lenient(std::filesystem::path(), set);
    EXPECT_EQ(empty_path.status, LoadStatus::missing);
    EXPECT_EQ(empty_path.error, "");
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(read_holiday_file_strict(std::filesystem::path()).status, LoadStatus::missing);

    set.add(std::string("2026-01-01"));
    const LoadResult folder = read_holiday_file_lenient(scratch.path(), set);
    EXPECT_EQ(folder.status, LoadStatus::failed);
    EXPECT_NE(folder.error.find("not a regular file"), std::string::npos) << folder.error;
    EXPECT_TRUE(set.empty());
    const HolidayFileRead strict_folder = read_holiday_file_strict(scratch.path());
    EXPECT_EQ(strict_folder.status, LoadStatus::failed);
    EXPECT_NE(strict_folder.parse.error.find("not a regular file"), std::string::npos) << strict_folder.parse.error;
}

TEST(HolidayFiles, OnlyARegularFileOfAtMostFourMegabytesIsRead) {
    ScratchDir scratch;
    const std::string line = "2026/1/1,元日\r\n";
    std::string full = line;
    // Padding with line feeds brings the file to exactly 4194304 bytes. They only add blank
    // records, so the one date is still found, and one more byte makes the second file too large.
    full.resize(HOLIDAY_FILE_MAX_BYTES, '\n');
    const std::filesystem::path at_limit = scratch.write("full.csv", full);
    const std::filesystem::path over = scratch.write("over.csv", full + "\n");
    // A pipe whose writer delivers nothing would hold up a plain read, so both readers have to
    // refuse it by its file type.
    test::StalledPipe pipe(scratch.path() / "pipe.csv");
    ASSERT_TRUE(pipe.ok());

    HolidaySet set;
    EXPECT_EQ(read_holiday_file_lenient(at_limit, set).status, LoadStatus::loaded);
    EXPECT_TRUE(set.contains(Date{2026, 1, 1}));
    EXPECT_EQ(read_holiday_file_strict(at_limit).status, LoadStatus::loaded);

    // The set still holds 2026-01-01 from the read at the limit, so finding it empty shows that an
    // oversized file clears it too.
    const LoadResult too_large = read_holiday_file_lenient(over, set);
    EXPECT_EQ(too_large.status, LoadStatus::failed);
    EXPECT_NE(too_large.error.find("larger than 4194304 bytes"), std::string::npos) << too_large.error;
    EXPECT_TRUE(set.empty());
    EXPECT_NE(read_holiday_file_strict(over).parse.error.find("larger than 4194304 bytes"), std::string::npos);

    LoadResult piped;
    HolidayFileRead piped_strict;
    EXPECT_TRUE(pipe.returns_within(
        [&] {
            piped = read_holiday_file_lenient(scratch.path() / "pipe.csv", set);
            piped_strict = read_holiday_file_strict(scratch.path() / "pipe.csv");
        },
        std::chrono::seconds(5)))
        << "the read must not wait for the pipe's writer";
    EXPECT_NE(piped.error.find("not a regular file"), std::string::npos) << piped.error;
    EXPECT_NE(piped_strict.parse.error.find("not a regular file"), std::string::npos) << piped_strict.parse.error;
}

// A file with only a header is an error for the strict reader and a successful load of nothing for
// the lenient one, which also drops the old entry.
TEST(HolidayFiles, FilesWithoutDatesFailOnlyForTheManager) {
    ScratchDir scratch;
    const std::filesystem::path file = scratch.write("h.csv", "国民の祝日・休日月日,国民の祝日・休日名称\r\n\r\n");
    const HolidayFileRead strict = read_holiday_file_strict(file);
    EXPECT_EQ(strict.status, LoadStatus::failed);
    EXPECT_EQ(strict.parse.error, no_dates_error);
    EXPECT_TRUE(strict.parse.dates.empty());

    HolidaySet set;
    set.add(std::string("2026-01-01"));
    const LoadResult lenient = read_holiday_file_lenient(file, set);
    EXPECT_EQ(lenient.status, LoadStatus::loaded);
    EXPECT_TRUE(set.empty());
}

TEST(HolidayFiles, UndecodableBytesFailForTheManagerAndAreDroppedByTheMonitor) {
    ScratchDir scratch;
    // The bad bytes stand only in the name fields. They make the whole file undecodable for the
    // strict reader, while the lenient one still gets both dates from the plain first fields.
    const std::filesystem::path file = scratch.write("h.csv", "2026/1/1,\xFF\xFE\r\n2026/1/12,\x81");
    const HolidayFileRead strict = read_holiday_file_strict(file);
    EXPECT_EQ(strict.status, LoadStatus::failed);
    EXPECT_TRUE(strict.parse.error.starts_with("unsupported encoding: ")) << strict.parse.error;

    HolidaySet set;
    ASSERT_EQ(read_holiday_file_lenient(file, set).status, LoadStatus::loaded);
    EXPECT_EQ(set.entries(), (std::vector<std::string>{"2026-01-01", "2026-01-12"}));
}

// The window runs from today to today plus the given days. With 2026-03-11 and 90 days the last
// day that counts is 2026-06-09, and 2026-06-10 is outside.
TEST(HolidayLookAhead, BothBoundsAreIncluded) {
    const Date today{2026, 3, 11};
    struct Case {
        const char* label;
        std::vector<Date> holidays;
        int days;
        bool expected;
    };
    // Zero days leaves today alone in the window; a negative count puts its end before its start,
    // so not even today matches.
    const Case cases[] = {
        {"today", {today}, 90, true},
        {"exactly 90 days ahead", {add_days(today, 90)}, 90, true},
        {"91 days ahead", {add_days(today, 91)}, 90, false},
        {"only past holidays", {add_days(today, -1), add_days(today, -300)}, 90, false},
        {"empty set", {}, 90, false},
        {"past and near", {add_days(today, -1), add_days(today, 30)}, 90, true},
        {"zero days, today", {today}, 0, true},
        {"zero days, tomorrow", {add_days(today, 1)}, 0, false},
        {"negative days", {today}, -1, false},
    };
    for (const Case& c : cases) {
        HolidaySet set;
        for (const Date& date : c.holidays) set.add(date);
        EXPECT_EQ(has_holiday_within_days(set, today, c.days), c.expected) << c.label;
    }
    // The set takes any text, so the lookup has to pass over entries that are not dates.
    HolidaySet odd;
    odd.add(std::string("not a date"));
    EXPECT_FALSE(has_holiday_within_days(odd, today, 90));
}

}  // namespace
}  // namespace kairon
