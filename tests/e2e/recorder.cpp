// Stands in for a program that the system under test starts: appends its arguments as one
// JSON array per line to a log (KAIRON_RECORDER_LOG, else recorder_log.txt beside the program),
// writes the same line to its standard output when it has one, waits KAIRON_RECORDER_SLEEP_MS
// if asked, and ends with the status in KAIRON_RECORDER_EXIT (0 when unset or not a number).
#include <windows.h>
#include <shellapi.h>

#include <charconv>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string to_utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
    if (needed > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::wstring log_path() {
    if (std::wstring path = variable(L"KAIRON_RECORDER_LOG"); !path.empty()) return path;
    wchar_t exe[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, exe, 32768);
    std::wstring path(exe, length < 32768 ? length : 0);
    const auto slash = path.find_last_of(L"\\/");
    path.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return path + L"recorder_log.txt";
}

// The arguments as the program's own runtime would split them: CommandLineToArgvW's rules.
std::vector<std::string> arguments() {
    std::vector<std::string> result;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv == nullptr) return result;
    for (int i = 1; i < count; ++i) result.push_back(to_utf8(argv[i]));
    ::LocalFree(argv);
    return result;
}

int number_from(const wchar_t* name) {
    const std::string text = to_utf8(variable(name));
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

void write_to_stdout(const std::string& line) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void append_line(const std::wstring& path, const std::string& line) {
    // FILE_APPEND_DATA alone makes each write land at the end, even with several recorders at once.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const nlohmann::json recorded = arguments();
    const std::string line = recorded.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    append_line(log_path(), line);
    write_to_stdout(line);
    if (const int wait = number_from(L"KAIRON_RECORDER_SLEEP_MS"); wait > 0) ::Sleep(static_cast<DWORD>(wait));
    return number_from(L"KAIRON_RECORDER_EXIT");
}
