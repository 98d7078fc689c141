/*
 * Records which manager processes have shown that they may act, in three maps keyed by process
 * number and start time. token_given opens an entry that redeem uses up and turns into a ticket,
 * while grant writes the ticket directly. process_ended must be called for each manager that ends,
 * as it is what clears tickets and unlock entries.
 */
#include "manager_tickets.h"

#include <utility>

#include "password.h"
#include "unlock_token.h"

namespace kairon {

void ManagerTickets::token_given(SessionId session, KnownProcess manager, std::string token, double now) {
    given_[manager] = Given{session, std::move(token), now};
    unlock_managers_[manager] = session;
}

bool ManagerTickets::redeem(SessionId session, KnownProcess client, std::string_view token, double now) {
    const auto found = given_.find(client);
    if (found == given_.end()) return false;
    const Given given = found->second;
    given_.erase(found);  // once, right or wrong
    // A clock that reads earlier than the moment of giving refuses the token, since its age cannot
    // be told.
    if (given.session != session || now - given.at > UNLOCK_AUTH_TOKEN_TTL_SECONDS || now < given.at ||
        !constant_time_equal(given.token, token)) {
        return false;
    }
    tickets_[client] = session;
    return true;
}

bool ManagerTickets::holds_ticket(SessionId session, KnownProcess client) const {
    const auto found = tickets_.find(client);
    return found != tickets_.end() && found->second == session;
}

void ManagerTickets::process_ended(KnownProcess process) {
    given_.erase(process);
    tickets_.erase(process);
    unlock_managers_.erase(process);
}

std::optional<SessionId> ManagerTickets::unlock_manager_of(KnownProcess process) const {
    const auto found = unlock_managers_.find(process);
    if (found == unlock_managers_.end()) return std::nullopt;
    return found->second;
}

}  // namespace kairon
