#include "win32_system_actions.h"

#include <powrprof.h>

#include "system_library.h"
#include "win32_process.h"
#include "win32_util.h"

namespace kairon {

void Win32SystemActions::lock_workstation() {
    if (lock_ != nullptr) lock_();
}

// Called directly: started through rundll32, SetSuspendState would receive rundll32's window
// handle as its first argument, which is non-zero, and a PC with hibernation enabled would
// hibernate instead of sleeping.
// powrprof.dll is no KnownDLL: it comes from the system directory, never from beside the program.
ErrorText Win32SystemActions::sleep() {
    const auto set_suspend_state = system_function<decltype(&::SetSuspendState)>(L"powrprof.dll", "SetSuspendState");
    if (!set_suspend_state) return windows_error_text(::GetLastError());
    if (!set_suspend_state(FALSE, TRUE, FALSE)) return windows_error_text(::GetLastError());
    return std::nullopt;
}

// By its full path in the system directory: the executable search would look in the
// application and current directories first, where anyone could have put a shutdown.exe.
ErrorText Win32SystemActions::shutdown() {
    const auto directory = system_directory();
    if (!directory) return windows_error_text(::GetLastError());
    return run_process_and_wait(std::filesystem::path(*directory + L"\\shutdown.exe"), {"/s", "/t", "0", "/f"});
}

}  // namespace kairon
