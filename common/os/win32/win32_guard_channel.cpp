/*
 * Sends one line to a named pipe and returns the first line of the reply. request() opens the
 * pipe, compares the path of the server's program with guard_, and only then writes. Opening,
 * writing and reading share one deadline, and finish() holds each overlapped operation to it. Each
 * request makes its own connection, which closes on return.
 */
#include "win32_guard_channel.h"

#include <windows.h>

#include "win32_registry.h"
#include "win32_util.h"

namespace kairon {
namespace {

constexpr wchar_t PIPE_NAME[] = L"\\\\.\\pipe\\KaironGuard";

// Waits for an overlapped operation until the deadline; cancels it when the time is over.
bool finish(HANDLE pipe, OVERLAPPED& overlapped, ULONGLONG deadline, DWORD& bytes) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    // After the cancel the result is awaited with TRUE: the OVERLAPPED and the read buffer are on
    // the caller's stack, and the system may write to them until the operation has really ended.
    if (::WaitForSingleObject(overlapped.hEvent, wait) != WAIT_OBJECT_0) {
        ::CancelIo(pipe);
        ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
        return false;
    }
    return ::GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
}

// Compares the spelling of two paths without regard to case. The files are not opened, so another
// spelling of the same file, such as a short 8.3 name, counts as different.
bool is_same_file(const std::wstring& a, const std::wstring& b) { return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL; }

}  // namespace

std::optional<std::filesystem::path> installed_guard() {
    const std::optional<std::filesystem::path> folder = protection_folder(L"InstallDir");
    if (!folder) return std::nullopt;
    return *folder / L"KaironGuard.exe";
}

Expected<std::string> Win32GuardChannel::request(const std::string& line, int timeout_ms) {
    using Result = Expected<std::string>;
    // A timeout of zero or less sets the deadline to now, which still allows one try at opening
    // the pipe.
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms > 0 ? timeout_ms : 0);
    unique_file_handle pipe;
    for (;;) {
        // Identification only: the guard may learn who asks, never act as the asker.
        pipe.reset(::CreateFileW(PIPE_NAME, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) break;
        const DWORD error = ::GetLastError();
        const ULONGLONG now = ::GetTickCount64();
        // Past this check the deadline is at least 1 ms ahead, which matters because
        // WaitNamedPipeW takes 0 as the server's default wait. Another client may take the freed
        // instance first, hence the loop.
        if (error != ERROR_PIPE_BUSY || now >= deadline) return Result::failure(windows_error_text(error));
        ::WaitNamedPipeW(PIPE_NAME, static_cast<DWORD>(deadline - now));
    }
    // The server must be the installed guard, not a program that took the name first.
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server)) return Result::failure(windows_error_text(::GetLastError()));
    const unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
    std::wstring image(MAX_PATH * 4, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!process || !::QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) {
        return Result::failure("the channel's server cannot be identified");
    }
    image.resize(length);
    if (!is_same_file(image, guard_.wstring())) return Result::failure("the channel's server is not the installed guard");

    const unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const std::string request_line = line + "\n";
    DWORD bytes = 0;
    if (!::WriteFile(pipe.get(), request_line.data(), static_cast<DWORD>(request_line.size()), nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        return Result::failure(windows_error_text(::GetLastError()));
    }
    if (!finish(pipe.get(), overlapped, deadline, bytes)) return Result::failure("the guard did not take the request in time");
    std::string reply;
    char chunk[4096];
    for (;;) {
        ::ResetEvent(event.get());
        if (!::ReadFile(pipe.get(), chunk, sizeof chunk, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING) {
            return Result::failure(windows_error_text(::GetLastError()));
        }
        if (!finish(pipe.get(), overlapped, deadline, bytes)) return Result::failure("no reply from the guard in time");
        reply.append(chunk, bytes);
        if (const std::size_t end = reply.find('\n'); end != std::string::npos) return reply.substr(0, end);
        // A reply without a newline is still read on at 65536 bytes, which is 16 full chunks; a
        // 17th brings it to 69632 and ends the request, unless that chunk holds the newline.
        if (bytes == 0 || reply.size() > 64 * 1024) return Result::failure("no reply from the guard");
    }
}

}  // namespace kairon
