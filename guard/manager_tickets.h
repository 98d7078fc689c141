// The guard's hand-off to the manager in protected mode. After the right password at the
// countdown's unlock the guard starts Kairon.exe itself, in that session, with a token that it
// keeps in memory and accepts once, within UNLOCK_AUTH_TOKEN_TTL_SECONDS, and only from that very
// process. The right password at the manager's start, or the token, gives that manager process a
// ticket, which ends with the process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "guard_system.h"

namespace kairon {

class ManagerTickets {
public:
    // The token that the manager `manager` of `session` was started with.
    void token_given(SessionId session, KnownProcess manager, std::string token, double now);
    // The manager hands in its token: accepted only from the process it was given to, from its
    // session, once and in time; then that process holds a ticket.
    bool redeem(SessionId session, KnownProcess client, std::string_view token, double now);
    // The right password at the manager's start.
    void grant(SessionId session, KnownProcess client) { tickets_[client] = session; }
    bool holds_ticket(SessionId session, KnownProcess client) const;
    // The ticket of the manager that ended, and any token it did not hand in.
    void process_ended(KnownProcess process);
    // The session of a manager that the unlock started and that is still to hand in its token or
    // holds its ticket: the one whose end or save ends the session's wait.
    std::optional<SessionId> unlock_manager_of(KnownProcess process) const;

private:
    struct Given {
        SessionId session = 0;
        std::string token;
        double at = 0;
    };
    std::map<KnownProcess, Given> given_;
    std::map<KnownProcess, SessionId> tickets_;
    std::map<KnownProcess, SessionId> unlock_managers_;
};

}  // namespace kairon
