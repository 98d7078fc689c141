#include "guard_requests.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "password.h"

namespace kairon {
namespace {

using nlohmann::json;

std::string ok_reply() { return R"({"ok":true})"; }

std::optional<PasswordPlace> place_named(const std::string& name) {
    if (name == "extend") return PasswordPlace::extend;
    if (name == "unlock") return PasswordPlace::unlock;
    if (name == "manager") return PasswordPlace::manager;
    if (name == "change") return PasswordPlace::change;
    return std::nullopt;
}

std::optional<MonitorGoodbye> goodbye_named(const std::string& name) {
    if (name == "unlock") return MonitorGoodbye::unlock;
    if (name == "close") return MonitorGoodbye::close;
    if (name == "session_end") return MonitorGoodbye::session_end;
    return std::nullopt;
}

// The member's text, or nothing when it is missing or not a text.
std::optional<std::string> text_member(const json& request, const char* name) {
    const auto found = request.find(name);
    if (found == request.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

GuardRequests::GuardRequests(MonitorSupervisor& monitors, SessionCountdowns& countdowns, const GuardSystem& clock,
                             Console& console, GuardPasswordServices passwords)
    : monitors_(monitors), countdowns_(countdowns), clock_(clock), console_(console), passwords_(std::move(passwords)) {}

std::string GuardRequests::refuse(const GuardClient& client, const std::string& why) {
    console_.print_line("Refused a request of process " + std::to_string(client.process) + " in session " +
                        std::to_string(client.session) + ": " + why);
    return nlohmann::ordered_json{{"ok", false}, {"error", why}}.dump(-1, ' ', true);
}

// A token bucket per process; the table forgets processes that have been quiet for a minute.
bool GuardRequests::within_allowance(const GuardClient& client) {
    const double now = clock_.seconds();
    std::erase_if(allowances_, [&](const auto& entry) { return now - entry.second.at > 60.0; });
    Allowance& allowance = allowances_.try_emplace(client.process, Allowance{GUARD_REQUEST_BURST, now}).first->second;
    allowance.tokens = std::min(GUARD_REQUEST_BURST, allowance.tokens + std::max(0.0, now - allowance.at) * GUARD_REQUESTS_PER_SECOND);
    allowance.at = now;
    if (allowance.tokens < 1.0) return false;
    allowance.tokens -= 1.0;
    return true;
}

std::string GuardRequests::answer(const GuardClient& client, std::string_view line) {
    if (!within_allowance(client)) return refuse(client, "too many requests");
    if (line.size() > GUARD_REQUEST_MAX_BYTES) return refuse(client, "request too large");
    const json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return refuse(client, "not a JSON object");
    const std::optional<std::string> type = text_member(request, "type");
    if (!type) return refuse(client, "no type");

    if (*type == "check_password") {
        const std::optional<std::string> password = text_member(request, "password");
        const std::optional<std::string> where_name = text_member(request, "where");
        const std::optional<PasswordPlace> where = where_name ? place_named(*where_name) : std::nullopt;
        if (!password || !where) return refuse(client, "incomplete password check");
        bool right = false;
        if (auto refusal = check_password(client, *password, *where, right)) return *refusal;
        return nlohmann::ordered_json{{"ok", true}, {"right", right}}.dump();
    }
    // The rest comes only from the guard's own monitor, about itself, from its own session.
    if (monitors_.session_of(client.process) != client.session) return refuse(client, "not a monitor of the guard");
    return answer_monitor(client, *type, request);
}

std::string GuardRequests::answer_monitor(const GuardClient& client, const std::string& type, const json& request) {
    if (type == "alive") {
        monitors_.monitor_alive(client.process);
        nlohmann::ordered_json reply{{"ok", true}};
        if (const std::optional<GuardCountdown> countdown = countdowns_.shown(client.session)) {
            reply["countdown"] = {{"seconds", countdown->seconds}, {"action", countdown->action_type}};
        }
        return reply.dump();
    }
    if (type == "goodbye") {
        const std::optional<std::string> how = text_member(request, "how");
        const std::optional<MonitorGoodbye> goodbye = how ? goodbye_named(*how) : std::nullopt;
        if (!goodbye) return refuse(client, "unknown goodbye");
        monitors_.monitor_goodbye(client.process, *goodbye);
        return ok_reply();
    }
    if (type == "action_done") {
        if (!countdowns_.action_taken(client.session)) return refuse(client, "no countdown at its end");
        return ok_reply();
    }
    if (type == "extend" || type == "unlock") {
        const std::optional<std::string> password = text_member(request, "password");
        if (!password) return refuse(client, "no password");
        int minutes = 0;
        if (type == "extend") {
            const auto given = request.find("minutes");
            if (given == request.end() || !given->is_number_integer()) return refuse(client, "no minutes");
            minutes = given->get<int>();
            if (minutes != 10 && minutes != 30 && minutes != 60) return refuse(client, "minutes not offered");
        }
        bool right = false;
        const PasswordPlace where = type == "extend" ? PasswordPlace::extend : PasswordPlace::unlock;
        if (auto refusal = check_password(client, *password, where, right)) return *refusal;
        if (right && type == "extend") {
            countdowns_.extend(client.session, minutes);
            if (passwords_.record) passwords_.record(history::Extended{minutes});
        }
        if (right && type == "unlock") countdowns_.unlock(client.session);
        return nlohmann::ordered_json{{"ok", true}, {"right", right}}.dump();
    }
    return refuse(client, "unknown request type");
}

// The monitor's checks count always; a manager run as administrator is the parent's way back in
// and counts never, so that a child cannot lock the parent out.
std::optional<std::string> GuardRequests::check_password(const GuardClient& client, const std::string& password,
                                                         PasswordPlace where, bool& right) {
    const bool counted = !(client.administrator && (where == PasswordPlace::manager || where == PasswordPlace::change));
    const double now = clock_.seconds();
    if (counted) {
        if (const std::optional<int> wait = passwords_.limits.wait_seconds(client.session, now)) {
            console_.print_line("Refused a password check in session " + std::to_string(client.session) + ": " +
                                std::to_string(*wait) + " seconds to wait");
            return nlohmann::ordered_json{{"ok", false}, {"error", "wait"}, {"seconds", *wait}}.dump();
        }
    }
    right = verify_password(password, passwords_.stored_hash, passwords_.crypto);
    if (!right && passwords_.record) passwords_.record(history::PasswordRefused{where});
    if (counted) {
        passwords_.limits.checked(client.session, right, now);
        if (passwords_.limits_changed) passwords_.limits_changed();
    }
    return std::nullopt;
}

}  // namespace kairon
