// The guard's answers on its channel. A request is one JSON object on a line, at most
// GUARD_REQUEST_MAX_BYTES, with its "type"; the reply is one line, {"ok":true,…} or
// {"ok":false,"error":"…"}. Nothing a client sends is trusted: the client's session and process
// come from the system, a monitor speaks only of itself, and every refusal is one diagnostic line.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "guard_system.h"
#include "monitor_supervisor.h"
#include "ports.h"

namespace kairon {

inline constexpr std::size_t GUARD_REQUEST_MAX_BYTES = 64 * 1024;
// Each process may send this many requests at once, and this many more every second.
inline constexpr double GUARD_REQUEST_BURST = 8.0;
inline constexpr double GUARD_REQUESTS_PER_SECOND = 4.0;

// Who is asking, as the system tells it (the pipe's client session and process).
struct GuardClient {
    SessionId session = 0;
    ProcessId process = 0;
};

class GuardRequests {
public:
    GuardRequests(MonitorSupervisor& monitors, const GuardSystem& clock, Console& console);

    // The reply line, without its "\\n".
    std::string answer(const GuardClient& client, std::string_view line);

private:
    struct Allowance {
        double tokens = GUARD_REQUEST_BURST;
        double at = 0;
    };
    bool within_allowance(const GuardClient& client);
    std::string refuse(const GuardClient& client, const std::string& why);

    MonitorSupervisor& monitors_;
    const GuardSystem& clock_;
    Console& console_;
    std::map<ProcessId, Allowance> allowances_;
};

}  // namespace kairon
