/*
 * Provides environment variables, console output and the clock through Win32 calls. Names and
 * values of variables are converted between UTF-8 and UTF-16, while console lines go out as the
 * bytes given. ProgramEnvironment sits on top of the system's environment and replaces the two
 * application data folders when a protected data folder is in use.
 */
#include "win32_ports.h"

#include "core/paths.h"
#include "win32_registry.h"

#include <climits>
#include <cstdint>

#include "system_library.h"
#include "win32_util.h"

namespace kairon {

std::optional<std::string> Win32Environment::get(const std::string& name) const {
    const std::wstring wide_name = to_wide(name);
    if (wide_name.empty() || wide_name.find(L'=') != std::wstring::npos) return std::nullopt;
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            // 0 is both "not set" and "set to the empty text"; only the error code tells them apart.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // On success the length leaves out the terminator, so it is below the buffer size. A value
        // of 63 characters fits the first 64; one of 64 returns 65 and goes round again.
        if (length < value.size()) {
            value.resize(length);
            return to_utf8(value);
        }
        // Too small: `length` is the size needed, terminator included. The value may grow
        // between the two calls, hence the loop.
        value.assign(length, L'\0');
    }
}

void StdoutConsole::print_line(std::string_view line) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    std::string bytes(line);
    bytes += "\r\n";
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // WriteFile may take only part of the bytes, so the rest is offered again. An error or a write
    // of nothing drops the line instead of looping forever.
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > static_cast<std::size_t>(INT_MAX) ? static_cast<DWORD>(INT_MAX) : static_cast<DWORD>(left);
        if (!::WriteFile(output, data, chunk, &written, nullptr) || written == 0) return;
        data += written;
        left -= written;
    }
}

SystemClock::SystemClock() {
    // GetSystemTimePreciseAsFileTime exists from Windows 8 on.
    system_time_ = system_function<FileTimeFunction>(L"kernel32.dll", "GetSystemTimePreciseAsFileTime");
    if (system_time_ == nullptr) system_time_ = &::GetSystemTimeAsFileTime;
}

LocalDateTime SystemClock::now() const {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    const LocalDateTime whole_second =
        LocalDateTime::from_parts(Date{local.wYear, local.wMonth, local.wDay}, local.wHour, local.wMinute, local.wSecond);
    return LocalDateTime::from_micros(whole_second.micros() + static_cast<std::int64_t>(local.wMilliseconds) * 1000);
}

double SystemClock::unix_seconds() const {
    FILETIME file_time{};
    system_time_(&file_time);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
    // FILETIME counts 100-ns ticks from 1601-01-01; the Unix epoch is 11644473600 s later.
    constexpr std::uint64_t epoch_ticks = 116'444'736'000'000'000ULL;
    // The signed result allows a clock before 1970. Whole seconds and remainder are converted
    // apart to keep precision: 15000000 ticks give 1 + 0.5 seconds.
    const std::int64_t since_epoch = static_cast<std::int64_t>(ticks - epoch_ticks);
    return static_cast<double>(since_epoch / 10'000'000) + static_cast<double>(since_epoch % 10'000'000) / 1e7;
}

ProgramEnvironment::ProgramEnvironment() {
    // The parent is kept, so that adding "Kairon" to it leads back to the protected folder. A
    // folder with another last name would not, and is left unused.
    if (const std::optional<std::filesystem::path> folder = protected_data_folder(); folder && folder->filename() == L"Kairon") {
        data_folder_parent_ = path_to_utf8(folder->parent_path());
    }
}

std::optional<std::string> ProgramEnvironment::get(const std::string& name) const {
    if (data_folder_parent_ && (name == "LOCALAPPDATA" || name == "APPDATA")) return data_folder_parent_;
    return system_.get(name);
}

}  // namespace kairon
