// Helpers shared by the Windows-layer tests.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kairon::test {

// The recorder program, from KAIRON_RECORDER_EXE or else built beside these tests.
inline std::filesystem::path recorder_exe() {
    wchar_t buffer[MAX_PATH];
    if (const DWORD length = ::GetEnvironmentVariableW(L"KAIRON_RECORDER_EXE", buffer, MAX_PATH); length > 0 && length < MAX_PATH) {
        return std::filesystem::path(std::wstring(buffer, length));
    }
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(std::wstring(buffer, length)).parent_path() / L"e2e" / L"arg_recorder.exe";
}

// Sets an environment variable of this process for the lifetime of the object; children
// started meanwhile inherit it.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t buffer[32768];
        const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
        if (length > 0 && length < 32768) previous_ = std::wstring(buffer, length);
        else if (length == 0 && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) previous_ = std::wstring();
        ::SetEnvironmentVariableW(name, value);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
    ~ScopedEnvironmentVariable() { ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

}  // namespace kairon::test
