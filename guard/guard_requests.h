// The guard's answers on its channel. A request is one JSON object on a line, at most
// GUARD_REQUEST_MAX_BYTES, with its "type"; the reply is one line, {"ok":true,…} or
// {"ok":false,"error":"…"}. Nothing a client sends is trusted: the client's session and process
// come from the system, a monitor speaks only of itself, and every refusal is one diagnostic line.
//
// {"type":"alive"}, {"type":"goodbye","how":"unlock|close|session_end"}: the guard's monitor.
//   The reply to "alive" carries the countdown the monitor is to show: "countdown":{"seconds":n,
//   "action":"lock|sleep|shutdown"}, absent when there is none.
// {"type":"action_done"}: the guard's monitor carried out the action at its zero.
// {"type":"extend","minutes":10|30|60,"password":"…"}, {"type":"unlock","password":"…"}: the
//   guard's monitor, with the entry typed into its dialog; granted when it is right.
// {"type":"check_password","password":"…","where":"extend|unlock|manager|change"}: any client of a
//   session.
// The password's replies: {"ok":true,"right":true|false}, or {"ok":false,"error":"wait",
// "seconds":n} while the session's guesses are spent (an administrator's manager is exempt, the
// monitor never).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "guard_system.h"
#include "history_event.h"
#include "monitor_supervisor.h"
#include "password_limits.h"
#include "ports.h"
#include "session_countdowns.h"

namespace kairon {

inline constexpr std::size_t GUARD_REQUEST_MAX_BYTES = 64 * 1024;
// Each process may send this many requests at once, and this many more every second.
inline constexpr double GUARD_REQUEST_BURST = 8.0;
inline constexpr double GUARD_REQUESTS_PER_SECOND = 4.0;

// Who is asking, as the system tells it (the pipe's client session and process, and whether its
// token is an administrator's).
struct GuardClient {
    SessionId session = 0;
    ProcessId process = 0;
    bool administrator = false;
};

// What the password checks need: the stored password (the manager's salted form), the hash, the
// limit on guesses with a way to keep it, and the history's recorder.
struct GuardPasswordServices {
    std::string stored_hash;
    Crypto& crypto;
    PasswordLimits& limits;
    std::function<void()> limits_changed;
    std::function<void(const HistoryEvent&)> record;
};

class GuardRequests {
public:
    GuardRequests(MonitorSupervisor& monitors, SessionCountdowns& countdowns, const GuardSystem& clock, Console& console,
                  GuardPasswordServices passwords);

    // The reply line, without its "\\n".
    std::string answer(const GuardClient& client, std::string_view line);

private:
    struct Allowance {
        double tokens = GUARD_REQUEST_BURST;
        double at = 0;
    };
    bool within_allowance(const GuardClient& client);
    std::string refuse(const GuardClient& client, const std::string& why);
    // Nothing when the entry was checked (`right` says how it went), else the refusal's reply.
    std::optional<std::string> check_password(const GuardClient& client, const std::string& password, PasswordPlace where,
                                              bool& right);
    std::string answer_monitor(const GuardClient& client, const std::string& type, const nlohmann::json& request);

    MonitorSupervisor& monitors_;
    SessionCountdowns& countdowns_;
    const GuardSystem& clock_;
    Console& console_;
    GuardPasswordServices passwords_;
    std::map<ProcessId, Allowance> allowances_;
};

}  // namespace kairon
