#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kairon {
namespace {

struct QuotingCase {
    std::string argument;
    std::string quoted;
};
void PrintTo(const QuotingCase& c, std::ostream* out) { *out << "[" << c.argument << "]"; }

class CommandLineQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(CommandLineQuoting, QuotesOnlyWhatTheSplitterWouldBreak) {
    EXPECT_EQ(quote_windows_argument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineQuoting,
    testing::Values(
        QuotingCase{"/s", "/s"},
        QuotingCase{"--unlock-token", "--unlock-token"},
        QuotingCase{"aZ-_09", "aZ-_09"},
        QuotingCase{"", "\"\""},
        QuotingCase{"C:\\Program Files\\Kairon\\Kairon.exe", "\"C:\\Program Files\\Kairon\\Kairon.exe\""},
        QuotingCase{"C:\\Windows\\System32\\shutdown.exe", "C:\\Windows\\System32\\shutdown.exe"},
        // Backslashes are literal unless a quote follows them.
        QuotingCase{"C:\\dir\\", "C:\\dir\\"},
        QuotingCase{"C:\\with space\\", "\"C:\\with space\\\\\""},
        QuotingCase{"C:\\with space\\\\", "\"C:\\with space\\\\\\\\\""},
        QuotingCase{"tab\there", "\"tab\there\""},
        QuotingCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
        QuotingCase{"\"", "\"\\\"\""},
        QuotingCase{"a\\\"b", "\"a\\\\\\\"b\""},
        QuotingCase{"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        QuotingCase{"a\\b c", "\"a\\b c\""},
        QuotingCase{"日本語 テキスト", "\"日本語 テキスト\""},
        QuotingCase{"日本語", "日本語"}));

TEST(CommandLine, JoinsTheQuotedArgumentsWithOneBlankProgramFirst) {
    EXPECT_EQ(build_windows_command_line({"C:\\Program Files\\Kairon\\Kairon.exe", "--from-ovix-unlock", "--unlock-token",
                                          "abc-_DEF"}),
              "\"C:\\Program Files\\Kairon\\Kairon.exe\" --from-ovix-unlock --unlock-token abc-_DEF");
    EXPECT_EQ(build_windows_command_line({"C:\\Windows\\System32\\shutdown.exe", "/s", "/t", "0", "/f"}),
              "C:\\Windows\\System32\\shutdown.exe /s /t 0 /f");
}

TEST(CommandLine, KeepsEmptyArgumentsInTheirPlaces) {
    EXPECT_EQ(build_windows_command_line({"p.exe", "", "x", ""}), "p.exe \"\" x \"\"");
}

TEST(CommandLine, EmptyArgumentListGivesEmptyLine) { EXPECT_EQ(build_windows_command_line({}), ""); }

TEST(CommandLine, SingleProgramHasNoTrailingBlank) { EXPECT_EQ(build_windows_command_line({"p.exe"}), "p.exe"); }

}  // namespace
}  // namespace kairon
