/*
 * These tests check the command line builder against Windows itself: arguments are joined into one
 * line, CommandLineToArgvW splits it again, and the result must equal the input. Comparing round
 * trips instead of quoted text leaves the builder free in how it quotes. One test uses realistic
 * and awkward examples, the other works through the short combinations exhaustively.
 */
#include "core/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "os/win32/win32_util.h"

namespace kairon {
namespace {

// The arguments after the program, as Windows's own splitter reads the line back.
std::vector<std::string> split_by_windows(const std::string& command_line) {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(to_wide(command_line).c_str(), &count);
    std::vector<std::string> arguments;
    // On failure the list stays empty, which shows up as a mismatch for any non-empty input.
    if (argv == nullptr) return arguments;
    // Starts at 1 because the program path comes first.
    for (int i = 1; i < count; ++i) arguments.push_back(to_utf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

void expect_round_trip(const std::vector<std::string>& arguments) {
    // A path with a space, so that the program name needs quoting too.
    std::vector<std::string> argv{"C:\\Program Files\\Kairon\\Kairon.exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string line = build_windows_command_line(argv);
    EXPECT_EQ(split_by_windows(line), arguments) << "command line: " << line;
}

TEST(WindowsCommandLine, ChosenArgumentsSplitBackUnchanged) {
    // The backslash rows matter most. Windows reads a backslash before a quote as escaping it, so
    // in a quoted argument the trailing backslash must be doubled, or the closing quote would
    // become text and the next argument would be swallowed.
    const std::vector<std::vector<std::string>> cases = {
        {"--from-ovix-unlock", "--unlock-token", "Ab3-_xYz"},
        {"/s", "/t", "0", "/f"},
        {"C:\\Program Files\\Kairon\\Kairon.exe"},
        {"C:\\with space\\", "next"},
        {"C:\\with space\\\\", "next"},
        {"C:\\dir\\", "C:\\dir\\\\"},
        {"", "x", ""},
        {"say \"hi\"", "\"", "\"\"", "a\\\"b", "a\\\\\"b"},
        {"tab\there", " leading", "trailing "},
        {"日本語 テキスト", "祝日"},
        {"--unlock-token", "--looks-like-a-switch"},
    };
    for (const auto& arguments : cases) expect_round_trip(arguments);
}

// Every argument of up to four characters made of the characters that matter to the splitter.
TEST(WindowsCommandLine, EveryShortArgumentOfTheSpecialCharactersSplitsBackUnchanged) {
    const std::string alphabet = "a \t\\\"";
    std::vector<std::string> arguments{""};
    for (std::size_t length = 1; length <= 4; ++length) {
        // Fixed before the inner loop, which appends to the list it is walking; the new entries
        // wait for the next length.
        const std::size_t first = arguments.size();
        for (std::size_t i = 0; i < first; ++i) {
            // Extends only the strings of the previous length, so that none is produced twice.
            if (arguments[i].size() != length - 1) continue;
            for (const char character : alphabet) arguments.push_back(arguments[i] + character);
        }
    }
    // 781 arguments in all, a guard against the generator quietly producing fewer.
    ASSERT_EQ(arguments.size(), 1u + 5 + 25 + 125 + 625);
    for (const std::string& argument : arguments) {
        expect_round_trip({argument});
        // Twice in a row, to show that an argument does not run into its neighbour.
        expect_round_trip({argument, argument});
        // One broken rule would fail for many arguments, so the first failure ends the loop.
        if (testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace kairon
