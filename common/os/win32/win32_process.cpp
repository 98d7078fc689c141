/*
 * Starts other programs through CreateProcessW, either detached or waited for. Both ways go
 * through create_process, which builds the command line in UTF-8, converts it to UTF-16 and hands
 * back the raw process and thread handles. The two public functions put these into owners at once,
 * so that each later return closes them.
 */
#include "win32_process.h"

#include "core/command_line.h"
#include "win32_util.h"

namespace kairon {
namespace {

// The program's own path goes in as argument 0, where a started program expects it; the caller's
// arguments follow from index 1.
std::string command_line_for(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(to_utf8(program.native()));
    argv.insert(argv.end(), args.begin(), args.end());
    return build_windows_command_line(argv);
}

// The handles of the started process, which the caller closes, or the error text.
Expected<PROCESS_INFORMATION> create_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             DWORD flags) {
    if (program.empty()) return Expected<PROCESS_INFORMATION>::failure("no program given");
    // CreateProcessW may write into the command line, so it needs a buffer of its own.
    std::wstring command_line = to_wide(command_line_for(program, args));
    command_line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With FALSE for inheritance none of this process's inheritable handles reach the new one; the
    // null environment and directory give it this process's own.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT,
                          nullptr, nullptr, &startup, &process)) {
        return Expected<PROCESS_INFORMATION>::failure(windows_error_text(::GetLastError()));
    }
    return process;
}

}  // namespace

ErrorText start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const Expected<PROCESS_INFORMATION> started = create_process(program, args, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
    if (!started) return started.error();
    // Closing both handles does not end the started program; it only gives up this process's hold
    // on it.
    const unique_handle process_handle(started->hProcess);
    const unique_handle thread_handle(started->hThread);
    return std::nullopt;
}

ErrorText run_process_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const Expected<PROCESS_INFORMATION> started = create_process(program, args, CREATE_NO_WINDOW);
    if (!started) return started.error();
    const unique_handle process_handle(started->hProcess);
    const unique_handle thread_handle(started->hThread);

    // The process handle is signalled when the program ends. There is no time limit, so the
    // calling thread is blocked until then.
    if (::WaitForSingleObject(process_handle.get(), INFINITE) != WAIT_OBJECT_0) return windows_error_text(::GetLastError());
    DWORD status = 0;
    if (!::GetExitCodeProcess(process_handle.get(), &status)) return windows_error_text(::GetLastError());
    if (status == 0) return std::nullopt;
    // The arguments are joined with plain spaces for reading only. The status is unsigned: a
    // program that ends with -1 is reported as 4294967295.
    std::string command = to_utf8(program.native());
    for (const std::string& argument : args) command += " " + argument;
    return "Command '" + command + "' returned non-zero exit status " + std::to_string(status) + ".";
}

}  // namespace kairon
