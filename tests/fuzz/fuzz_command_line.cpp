// The manager's command-line options, and the quoting of the monitor's arguments: every argument
// list must come back whole from the text that the quoting builds, split by the rules of
// CommandLineToArgvW. The input is the arguments, separated by NUL bytes.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/unlock_token.h"

namespace {

// The splitting of CommandLineToArgvW for the arguments after the program name.
std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at >= line.size()) return arguments;
        std::string argument;
        bool quoted = false;
        while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++at;
                } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    argument += '"';  // "" inside quotes
                    at += 2;
                } else {
                    quoted = !quoted;
                    ++at;
                }
            } else {
                argument.append(backslashes, '\\');
                if (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) argument += line[at++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments{"Kairon.exe"};
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        arguments.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const auto token = _get_cli_option(arguments, UNLOCK_TOKEN_OPTION);
    if (token && !has_cli_switch(arguments, UNLOCK_TOKEN_OPTION)) std::abort();

    // Line breaks end a command line; the monitor passes none.
    for (const std::string& argument : arguments)
        if (argument.find_first_of("\r\n") != std::string::npos) return 0;
    const std::string line = build_windows_command_line(arguments);
    const std::string_view after_program = std::string_view(line).substr(quote_windows_argument(arguments[0]).size());
    const std::vector<std::string> split = split_arguments(after_program);
    if (split != std::vector<std::string>(arguments.begin() + 1, arguments.end())) std::abort();
    return 0;
}
