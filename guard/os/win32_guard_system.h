// The guard's view of Windows: the signed-in sessions (Remote Desktop Services), the monitors it
// starts as each session's user in a job that ends them with the guard, and every Ovix.exe that
// runs in a session.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>

#include "guard_system.h"
#include "os/win32/win32_util.h"

namespace kairon {

// When the process started (its creation time), 0 when it cannot be known.
std::uint64_t process_start_time(ProcessId process);

class Win32GuardSystem : public GuardSystem {
public:
    // `monitor`: the installed Ovix.exe, beside the guard.
    explicit Win32GuardSystem(std::filesystem::path monitor);

    std::vector<GuardSession> sessions() override;
    Expected<ProcessId> start_monitor(SessionId session) override;
    std::vector<ProcessId> monitor_processes(SessionId session) override;
    void end_process(ProcessId process) override;
    ErrorText take_action(SessionId session, HistoryAction action) override;
    Expected<KnownProcess> start_manager(SessionId session, const std::string& token) override;
    double seconds() const override;

    // The handle of a monitor that the guard started and has not been told the end of, to wait on.
    HANDLE process_handle(ProcessId process) const;
    // Lets go of the handles of every monitor but these (the ones still watched).
    void keep_only(const std::vector<ProcessId>& watched);

private:
    std::filesystem::path monitor_;
    unique_handle job_;
    std::map<ProcessId, unique_handle> started_;
};

}  // namespace kairon
