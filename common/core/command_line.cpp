#include "command_line.h"

namespace kairon {

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);

    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : argument) {
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        if (character == '"') {
            // 2n backslashes and a quote would end the argument; 2n+1 give n backslashes and a quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            // Backslashes not followed by a quote are taken literally.
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += character;
    }
    // The closing quote follows: the backslashes before it must not escape it.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string build_windows_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& argument : argv) {
        if (&argument != &argv.front()) line += ' ';
        line += quote_windows_argument(argument);
    }
    return line;
}

}  // namespace kairon
