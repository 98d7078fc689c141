// The guard's answers on its channel. A request is one JSON object on a line, at most
// GUARD_REQUEST_MAX_BYTES, with its "type"; the reply is one line, {"ok":true,…} or
// {"ok":false,"error":"…"}. Nothing a client sends is trusted: the client's session and process
// come from the system, a monitor speaks only of itself, and every refusal is one diagnostic line.
//
// {"type":"alive"}, {"type":"goodbye","how":"unlock|close|session_end"}: the guard's monitor, with
//   its history lines since the last ("records":["…"], at most GUARD_RECORDS_PER_REQUEST).
//   The reply to "alive" carries the countdown the monitor is to show: "countdown":{"seconds":n,
//   "action":"lock|sleep|shutdown"}, absent when there is none.
// {"type":"action_done"}: the guard's monitor carried out the action at its zero.
// {"type":"extend","minutes":10|30|60,"password":"…"}, {"type":"unlock","password":"…"}: the
//   guard's monitor, with the entry typed into its dialog; granted when it is right.
//   With the unlock the guard starts the manager in the session with a token of its own.
// {"type":"check_password","password":"…","where":"extend|unlock|manager|change"}: any client of a
//   session; the right password at the manager's start ("manager") gives that process a ticket.
// {"type":"redeem_token","token":"…"}: the manager that the unlock started; {"ok":true,
//   "accepted":true|false}, and a ticket when accepted.
// {"type":"manager_done"}: a manager with a ticket saved or ends; the session's wait after the
//   unlock ends, and its monitor is started again.
// The manager's rights, for a manager with a ticket or one run as administrator:
// {"type":"save_settings","text":"…"}: the whole text of Kairon.json, taken when the monitor's
//   reader takes it; recorded as settings_saved.
// {"type":"set_password","hash":"…"}: the new password in the manager's stored form (never empty:
//   the protected mode keeps a password); recorded as password_changed.
// {"type":"clear_history"}: empties the history, which then holds history_cleared.
// {"type":"save_holidays","text":"…"}: the holiday file's content, decoded to UTF-8 (never a
//   path); from a manager with those rights or the session's own monitor (its download). Written
//   when the strict reader takes it, recorded as holiday_updated; {"ok":true,"days":n}.
// {"type":"record","line":"…"}: one history line of the client's; the guard keeps the event with
//   its own time when the client may tell of it: the guard's monitor of its own start, stop,
//   unlock, action and what it saw of the files; a manager of its test countdown, its emergency
//   start and its unlock mode (with a ticket). A few a minute per session.
// The password's replies: {"ok":true,"right":true|false}, or {"ok":false,"error":"wait",
// "seconds":n} while the session's guesses are spent (an administrator's manager is exempt, the
// monitor never).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "guard_system.h"
#include "history_event.h"
#include "manager_tickets.h"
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
    std::uint64_t started = 0;  // the process's start, which tells it from a later one of the same number

    KnownProcess known() const { return KnownProcess{process, started}; }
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

// Where the guard keeps what the managers save, each written whole or not at all.
class GuardStore {
public:
    virtual ~GuardStore() = default;
    virtual ErrorText write_settings(std::string_view text) = 0;
    virtual ErrorText write_password_hash(const std::string& hash) = 0;
    // Empties the history; it then holds history_cleared.
    virtual ErrorText clear_history() = 0;
    // The holiday file's bytes as they are to be written.
    virtual ErrorText write_holidays(std::string_view bytes) = 0;
};

// Whether the system knows a zone of this key name ("Tokyo Standard Time").
using ZoneKnown = std::function<bool(const std::string&)>;

// History lines that a session's programs may send, at most this many at once and this many more
// every minute.
inline constexpr double GUARD_RECORD_BURST = 10.0;
inline constexpr double GUARD_RECORDS_PER_MINUTE = 6.0;
// A monitor's sign of life or goodbye carries at most this many lines ("records":["…",…]).
inline constexpr std::size_t GUARD_RECORDS_PER_REQUEST = 8;

class GuardRequests {
public:
    GuardRequests(MonitorSupervisor& monitors, SessionCountdowns& countdowns, GuardSystem& system, Console& console,
                  GuardPasswordServices passwords, GuardStore& store, ZoneKnown zone_known);

    // The reply line, without its "\\n".
    std::string answer(const GuardClient& client, std::string_view line);

private:
    struct Allowance {
        double tokens = GUARD_REQUEST_BURST;
        double at = 0;
    };
    std::string answer_request(const GuardClient& client, std::string_view line);
    bool within_allowance(const GuardClient& client);
    std::string refuse(const GuardClient& client, const std::string& why);
    // Nothing when the entry was checked (`right` says how it went), else the refusal's reply.
    std::optional<std::string> check_password(const GuardClient& client, const std::string& password, PasswordPlace where,
                                              bool& right);
    std::string answer_monitor(const GuardClient& client, const std::string& type, const nlohmann::json& request);
    std::string answer_manager(const GuardClient& client, const std::string& type, const nlohmann::json& request);
    void hand_off(const GuardClient& client);
    bool has_manager_rights(const GuardClient& client) const;
    std::string answer_saves(const GuardClient& client, const std::string& type, const nlohmann::json& request);
    std::string save_settings(const GuardClient& client, const nlohmann::json& request);
    std::string save_holidays(const GuardClient& client, const nlohmann::json& request);
    std::string answer_record(const GuardClient& client, const nlohmann::json& request);
    std::optional<std::string> take_record(const GuardClient& client, const std::string& line);
    std::optional<std::string> take_records(const GuardClient& client, const nlohmann::json& request);

    MonitorSupervisor& monitors_;
    SessionCountdowns& countdowns_;
    GuardSystem& clock_;
    Console& console_;
    GuardPasswordServices passwords_;
    GuardStore& store_;
    ZoneKnown zone_known_;
    ManagerTickets tickets_;
    std::map<ProcessId, Allowance> allowances_;
    std::map<SessionId, Allowance> record_allowances_;
};

}  // namespace kairon
