// A stand-in for powrprof.dll that a person could put beside Ovix.exe: when any process loads it,
// it appends that process's path to the file named by KAIRON_PLANTED_LOG. Its SetSuspendState
// does nothing and reports success, as Wine's own does.
#include <windows.h>

namespace {

void record_load() {
    wchar_t log[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"KAIRON_PLANTED_LOG", log, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    const HANDLE file = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    wchar_t program[MAX_PATH];
    const DWORD program_length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    char line[4 * MAX_PATH + 1];
    int size = ::WideCharToMultiByte(CP_UTF8, 0, program, static_cast<int>(program_length), line, 4 * MAX_PATH, nullptr, nullptr);
    line[size > 0 ? size : 0] = '\n';
    DWORD written = 0;
    ::WriteFile(file, line, static_cast<DWORD>((size > 0 ? size : 0) + 1), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) BOOLEAN WINAPI SetSuspendState(BOOLEAN, BOOLEAN, BOOLEAN) { return TRUE; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) record_load();
    return TRUE;
}
