// Windows command lines: a process receives one text, which its runtime splits into arguments
// by the rules of CommandLineToArgvW. These functions build the text that splits back into
// exactly the given arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kairon {

// The argument as it must appear on a command line: unchanged when it has no white space or
// quote and is not empty; otherwise in quotes, with its quotes escaped by a backslash and the
// backslashes before them (and before the closing quote) doubled.
std::string quote_windows_argument(std::string_view argument);

// The arguments, each quoted as needed, separated by one blank; the program comes first.
std::string build_windows_command_line(const std::vector<std::string>& argv);

}  // namespace kairon
