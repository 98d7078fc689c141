// What the guard needs of the operating system to keep the monitors: the sessions with a user
// at the screen, and the monitor processes in them. The service supplies the Windows one; tests
// put in fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"
#include "history_event.h"

namespace kairon {

using SessionId = std::uint32_t;
using ProcessId = std::uint32_t;

// A process as the guard knows it: its number and its start, so that a number the system gives
// again to another process is not taken for it.
struct KnownProcess {
    ProcessId id = 0;
    std::uint64_t started = 0;
    friend bool operator==(const KnownProcess&, const KnownProcess&) = default;
    friend auto operator<=>(const KnownProcess&, const KnownProcess&) = default;
};

// A session that a user is signed in to.
struct GuardSession {
    SessionId id = 0;
    std::string user_sid;  // "S-1-5-21-…"
    bool active = true;    // its desktop is the one shown (WTSActive) and not locked; not disconnected
    friend bool operator==(const GuardSession&, const GuardSession&) = default;
};

class GuardSystem {
public:
    virtual ~GuardSystem() = default;
    virtual std::vector<GuardSession> sessions() = 0;
    // Starts the installed Ovix.exe in the session, as its user, in the guard's job, so that it
    // ends with the guard. The error's text when it could not be started.
    virtual Expected<ProcessId> start_monitor(SessionId session) = 0;
    // Every process running Ovix.exe in the session, the guard's own included.
    virtual std::vector<ProcessId> monitor_processes(SessionId session) = 0;
    virtual void end_process(ProcessId process) = 0;
    // Starts the installed Kairon.exe in the session, as its user and outside the guard's job, with
    // the unlock's switch and `token` on its command line.
    virtual Expected<KnownProcess> start_manager(SessionId session, const std::string& token) = 0;
    // The action at a countdown's end, taken by the guard itself: lock (the session is
    // disconnected, so that its sign-in screen shows), sleep or shut down. The error's text.
    virtual ErrorText take_action(SessionId session, HistoryAction action) = 0;
    // The system's monotonic time in seconds (it runs on during sleep).
    virtual double seconds() const = 0;
};

}  // namespace kairon
