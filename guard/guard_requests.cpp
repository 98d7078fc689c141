/*
 * Turns one JSON line from a client into one JSON reply line. A request first spends from its
 * process's allowance, then is bounded in size, parsed and sent on by its type. Password checks,
 * tokens and history lines are heard from other clients than the monitor too; saves need a ticket
 * or an administrator, save_holidays also takes the session's own monitor, and what remains must
 * come from that monitor. A right password at the manager's start, or the token handed out at an
 * unlock, becomes a ticket in tickets_, which later saves look up. Saves reach the store before
 * they are recorded.
 */
#include "guard_requests.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <nlohmann/json.hpp>

#include "holiday_download.h"
#include "holidays.h"
#include "password.h"
#include "settings.h"
#include "sha256.h"
#include "unlock_token.h"

namespace kairon {
namespace {

using nlohmann::json;

std::string ok_reply() { return R"({"ok":true})"; }

// An unknown name gives nothing, which answer_request refuses before the password is looked at, so
// a misspelt place costs no guess.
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

// The references are kept, not copied, so the monitors, countdowns, system, console and store must
// outlive this object, and so must the crypto and limits that `passwords` refers to. clock_ is
// more than a clock: hand_off also starts the manager through it.
GuardRequests::GuardRequests(MonitorSupervisor& monitors, SessionCountdowns& countdowns, GuardSystem& clock,
                             Console& console, GuardPasswordServices passwords, GuardStore& store, ZoneKnown zone_known)
    : monitors_(monitors),
      countdowns_(countdowns),
      clock_(clock),
      console_(console),
      passwords_(std::move(passwords)),
      store_(store),
      zone_known_(std::move(zone_known)) {}

// Prints the reason and builds the reply from the same text, so a caller just returns the result.
// Escaping to ASCII also turns a line break inside the reason into an escape, which keeps the
// reply on one line.
std::string GuardRequests::refuse(const GuardClient& client, const std::string& why) {
    console_.print_line("Refused a request of process " + std::to_string(client.process) + " in session " +
                        std::to_string(client.session) + ": " + why);
    // A reason may quote what the client sent, cut anywhere: what is not UTF-8 is replaced.
    return nlohmann::ordered_json{{"ok", false}, {"error", why}}.dump(-1, ' ', true, json::error_handler_t::replace);
}

// A token bucket per process; the table forgets processes that have been quiet for a minute.
bool GuardRequests::within_allowance(const GuardClient& client) {
    const double now = clock_.seconds();
    // Forgetting a quiet process gives it nothing extra: at 4 tokens a second an empty bucket of 8
    // is full again after 2 seconds, long before the 60 are over.
    std::erase_if(allowances_, [&](const auto& entry) { return now - entry.second.at > 60.0; });
    // A new process starts with a full bucket, and an existing entry is left as it is by
    // try_emplace. Eight requests at the same instant pass and the ninth is refused; a quarter of
    // a second later one more token is there.
    Allowance& allowance = allowances_.try_emplace(client.process, Allowance{GUARD_REQUEST_BURST, now}).first->second;
    // The max keeps a time that went backwards from taking tokens away, and the min keeps a long
    // pause from saving up more than one burst.
    allowance.tokens = std::min(GUARD_REQUEST_BURST, allowance.tokens + std::max(0.0, now - allowance.at) * GUARD_REQUESTS_PER_SECOND);
    allowance.at = now;
    if (allowance.tokens < 1.0) return false;
    allowance.tokens -= 1.0;
    return true;
}

// Nothing a request holds may end the guard: whatever its answer throws is a refusal.
std::string GuardRequests::answer(const GuardClient& client, std::string_view line) {
    try {
        return answer_request(client, line);
    } catch (const std::exception& error) {
        return refuse(client, std::string("cannot answer: ") + error.what());
    } catch (...) {
        return refuse(client, "cannot answer");
    }
}

std::string GuardRequests::answer_request(const GuardClient& client, std::string_view line) {
    // The allowance comes first, so requests that are too large or malformed use it up as well.
    // The size is checked before the parse, which bounds the work one line can cause.
    if (!within_allowance(client)) return refuse(client, "too many requests");
    if (line.size() > GUARD_REQUEST_MAX_BYTES) return refuse(client, "request too large");
    // With exceptions turned off a syntax error gives a discarded value. From here on the request
    // is known to be an object, which the member lookups in the handlers rely on.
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
        // A returned text is a finished reply saying that the check was not made. A wrong password
        // is no refusal: the reply is then "ok":true with "right":false.
        if (auto refusal = check_password(client, *password, *where, right)) return *refusal;
        // Of the four places just "manager" earns a ticket. It goes to the process's number
        // together with its start, so that a later process given the same number can be told
        // apart.
        if (right && *where == PasswordPlace::manager) tickets_.grant(client.session, client.known());
        return nlohmann::ordered_json{{"ok", true}, {"right", right}}.dump();
    }
    if (*type == "redeem_token" || *type == "manager_done") return answer_manager(client, *type, request);
    // Saves are sent off before the monitor test below, because they come from a manager, which is
    // not one of the guard's monitors.
    if (*type == "save_settings" || *type == "set_password" || *type == "clear_history") {
        return answer_saves(client, *type, request);
    }
    if (*type == "save_holidays") return save_holidays(client, request);
    if (*type == "record") return answer_record(client, request);
    // The rest comes only from the guard's own monitor, about itself, from its own session.
    if (monitors_.session_of(client.process) != client.session) return refuse(client, "not a monitor of the guard");
    return answer_monitor(client, *type, request);
}

std::string GuardRequests::answer_monitor(const GuardClient& client, const std::string& type, const json& request) {
    if (type == "alive" || type == "goodbye") {
        // The lines are taken before the goodbye is passed on, because take_record asks session_of
        // again whether the client is a monitor. Only a malformed list ends the request here; a
        // single refused line does not.
        if (const std::optional<std::string> why = take_records(client, request)) return refuse(client, *why);
    }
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
        // The supervisor of countdowns decides whether one had run out in this session; a
        // monitor's word alone does not end a countdown.
        if (!countdowns_.action_taken(client.session)) return refuse(client, "no countdown at its end");
        return ok_reply();
    }
    if (type == "extend" || type == "unlock") {
        const std::optional<std::string> password = text_member(request, "password");
        if (!password) return refuse(client, "no password");
        int minutes = 0;
        if (type == "extend") {
            // The minutes are checked before the password, so a request for a length that is not
            // offered spends no guess.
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
        // The reply tells how the password check went, not whether the manager started; hand_off
        // prints its own failures to the console.
        if (right && type == "unlock") hand_off(client);
        return nlohmann::ordered_json{{"ok", true}, {"right", right}}.dump();
    }
    return refuse(client, "unknown request type");
}

// The session waits for the manager, which the guard starts with a token of its own making: no
// token file that anyone could write.
void GuardRequests::hand_off(const GuardClient& client) {
    // The countdowns hear of the unlock before the manager is started, and they stay in that state
    // until manager_done calls resume.
    countdowns_.unlock(client.session);
    const std::optional<Bytes> random = passwords_.crypto.random_bytes(UNLOCK_AUTH_TOKEN_BYTES);
    if (!random) {
        console_.print_line("Cannot make the unlock's token: no random bytes");
        return;
    }
    const std::string token = base64url_encode(*random);
    const Expected<KnownProcess> manager = clock_.start_manager(client.session, token);
    if (!manager) {
        console_.print_line("Cannot start the manager in session " + std::to_string(client.session) + ": " + manager.error());
        return;
    }
    // The token is registered after the start because it is tied to the process that start_manager
    // returns. The time goes along so that redeem can compare it with its own.
    tickets_.token_given(client.session, *manager, token, clock_.seconds());
}

std::string GuardRequests::answer_manager(const GuardClient& client, const std::string& type, const json& request) {
    if (type == "redeem_token") {
        const std::optional<std::string> token = text_member(request, "token");
        if (!token) return refuse(client, "no token");
        // Session, process, token and time are all handed over, so the token's text is not the
        // whole of the check. A token that is turned down is printed, yet the reply stays
        // "ok":true with "accepted":false.
        const bool accepted = tickets_.redeem(client.session, client.known(), *token, clock_.seconds());
        if (!accepted) console_.print_line("Refused an unlock token of process " + std::to_string(client.process));
        return nlohmann::ordered_json{{"ok", true}, {"accepted", accepted}}.dump();
    }
    // What is left here is manager_done. It asks for a ticket itself, not has_manager_rights, so
    // being an administrator is not enough.
    if (!tickets_.holds_ticket(client.session, client.known())) return refuse(client, "no ticket");
    // Both are needed: the countdowns leave the wait that the unlock began, and the supervisor
    // takes up the session's monitor again.
    countdowns_.resume(client.session);
    monitors_.resume(client.session);
    return ok_reply();
}

// Used for saves and history lines. An administrator needs no ticket, so a manager run that way
// can save without a password check or a token before it.
bool GuardRequests::has_manager_rights(const GuardClient& client) const {
    return client.administrator || tickets_.holds_ticket(client.session, client.known());
}

std::string GuardRequests::answer_saves(const GuardClient& client, const std::string& type, const json& request) {
    if (!has_manager_rights(client)) return refuse(client, "no ticket");
    if (type == "save_settings") return save_settings(client, request);
    if (type == "set_password") {
        const std::optional<std::string> hash = text_member(request, "hash");
        if (!hash) return refuse(client, "no password");
        // The empty text is caught ahead of the test of its form, to give a reason of its own:
        // taking the password away is not possible through this request.
        if (hash->empty()) return refuse(client, "the protected mode keeps a password");
        if (!is_salted_password_hash(*hash)) return refuse(client, "not a password in the stored form");
        // The store is written before the copy in memory is changed. When the write fails, the old
        // password stays in force, and nothing is recorded.
        if (const ErrorText error = store_.write_password_hash(*hash)) return refuse(client, "cannot keep the password: " + *error);
        // check_password compares against this copy, so the new password counts from the next
        // check on, without a restart.
        passwords_.stored_hash = *hash;
        if (passwords_.record) passwords_.record(history::PasswordChanged{});
        return ok_reply();
    }
    // answer_request sends three types here and two are dealt with above, so this is
    // clear_history.
    if (const ErrorText error = store_.clear_history()) return refuse(client, "cannot clear the history: " + *error);
    return ok_reply();
}

std::string GuardRequests::save_settings(const GuardClient& client, const json& request) {
    const std::optional<std::string> text = text_member(request, "text");
    if (!text) return refuse(client, "no settings text");
    if (text->size() > SETTINGS_FILE_MAX_BYTES) return refuse(client, "settings larger than 1 MiB");
    MonitorSettings settings;
    // The settings read here serve for the checks and the record. What is stored is the client's
    // text, unchanged, once the reader has accepted it.
    const LoadResult read = apply_monitor_settings_bytes(*text, settings);
    if (read.status != LoadStatus::loaded) return refuse(client, "settings the monitor cannot read: " + read.error);
    // A zone the monitor's reader dropped (too long) or the system does not know would leave the
    // rules to a fallback: the parent's save names the zone it was made in or none.
    const json parsed = json::parse(*text, nullptr, false);
    // The raw text is compared with what the reader kept, which shows a zone it dropped. A missing
    // member passes, and so does an empty name; a name that is not empty needs zone_known_ to be
    // set and to say yes.
    if (const auto zone = parsed.find("time_zone"); zone != parsed.end()) {
        if (!zone->is_string() || zone->get<std::string>() != settings.time_zone ||
            (!settings.time_zone.empty() && !(zone_known_ && zone_known_(settings.time_zone)))) {
            // The value is escaped to ASCII before it is cut, so 80 bytes cannot end in the middle
            // of a character, and a huge value stays short in the reply and on the console.
            return refuse(client, "not a time zone of the system: " + zone->dump(-1, ' ', true, json::error_handler_t::replace).substr(0, 80));
        }
    }
    if (const ErrorText error = store_.write_settings(*text)) return refuse(client, "cannot write the settings: " + *error);
    if (passwords_.record) {
        // The count is held to INT_MAX before the cast, since a larger size would not fit the
        // event's int.
        const int enabled = static_cast<int>(std::min<std::size_t>(settings.active_rules_data.size(), INT_MAX));
        passwords_.record(history::SettingsSaved{enabled, sha256(*text)});
    }
    return ok_reply();
}

// The content only, checked by the strict reader: the guard opens no path that a client names,
// and writes the one file of its own folder.
std::string GuardRequests::save_holidays(const GuardClient& client, const json& request) {
    // The monitor of the session may save its own download without a ticket; a monitor of another
    // session fails this comparison and needs the manager's rights.
    const bool own_monitor = monitors_.session_of(client.process) == client.session;
    if (!own_monitor && !has_manager_rights(client)) return refuse(client, "no ticket");
    // Members are matched against a list of the two allowed, so an unknown one is refused instead
    // of being silently ignored. A path gets its own reason.
    for (const auto& [name, value] : request.items()) {
        if (name == "type" || name == "text") continue;
        if (name == "path" || name == "file") return refuse(client, "a path where the holiday file's content belongs");
        // The cut counts bytes: a name of 14 kanji has 42, so 40 leave 13 whole characters and one
        // stray byte, which refuse replaces in the reply.
        return refuse(client, "unexpected member: " + name.substr(0, 40));
    }
    const std::optional<std::string> text = text_member(request, "text");
    if (!text) return refuse(client, "no holiday text");
    if (text->size() > HOLIDAY_FILE_MAX_BYTES) return refuse(client, "a holiday file larger than the folder takes");
    // Decoding and the strict parse both have to succeed before the store is touched, so a bad
    // file leaves the present one in place.
    const Expected<std::string> decoded = decode_holiday_csv_bytes(*text);
    if (!decoded) return refuse(client, "not a holiday file: " + decoded.error());
    const HolidayParse parse = parse_holiday_csv_text(*decoded);
    if (!parse.ok) return refuse(client, "not a holiday file: " + parse.error);
    // The bytes written are made anew from the decoded text, not passed through as the client sent
    // them.
    if (const ErrorText error = store_.write_holidays(holiday_file_bytes(*decoded))) {
        return refuse(client, "cannot write the holiday file: " + *error);
    }
    const int days = static_cast<int>(std::min<std::size_t>(parse.count, INT_MAX));
    if (passwords_.record) passwords_.record(history::HolidayUpdated{days});
    return nlohmann::ordered_json{{"ok", true}, {"days", days}}.dump();
}

namespace {

// What each kind of client may tell the history of; the rest the guard records itself.
bool monitor_may_record(const HistoryEvent& event) {
    return std::holds_alternative<history::MonitorStarted>(event) || std::holds_alternative<history::MonitorStopped>(event) ||
           std::holds_alternative<history::Unlocked>(event) || std::holds_alternative<history::ActionTaken>(event) ||
           std::holds_alternative<history::SettingsChangedOutside>(event);
}

// An emergency start may be told without a ticket. The caller passes has_manager_rights as
// `has_ticket`, so an administrator counts as holding one.
bool manager_may_record(const HistoryEvent& event, bool has_ticket) {
    if (std::holds_alternative<history::EmergencyStart>(event)) return true;
    return has_ticket &&
           (std::holds_alternative<history::TestCountdown>(event) || std::holds_alternative<history::UnlockedManager>(event));
}

}  // namespace

std::string GuardRequests::answer_record(const GuardClient& client, const json& request) {
    const std::optional<std::string> line = text_member(request, "line");
    if (!line) return refuse(client, "no history line");
    if (const std::optional<std::string> why = take_record(client, *line)) return refuse(client, *why);
    return ok_reply();
}

// Gives the reason for a refusal, or nothing when the line was taken. Only the event is passed to
// the recorder; the rest of the parsed entry is dropped.
std::optional<std::string> GuardRequests::take_record(const GuardClient& client, const std::string& line) {
    const std::optional<HistoryEntry> entry = parse_history_line(line);
    if (!entry) return "not a history line";
    const bool monitor = monitors_.session_of(client.process) == client.session;
    const bool allowed = monitor ? monitor_may_record(entry->event) : manager_may_record(entry->event, has_manager_rights(client));
    // Events that are not allowed are turned away before the bucket is touched, so they use up
    // none of the session's lines.
    if (!allowed) return "not an event of the client's to record: " + std::string(history_event_name(entry->event));
    const double now = clock_.seconds();
    // This bucket belongs to the session, not the process: a monitor and a manager in one session
    // share it, and starting a new process does not refill it.
    Allowance& allowance = record_allowances_.try_emplace(client.session, Allowance{GUARD_RECORD_BURST, now}).first->second;
    // The rate is per minute and the clock in seconds, hence the 60: 6 a minute give 0.1 token a
    // second, so after a burst of 10 the next line is taken 10 seconds later.
    allowance.tokens = std::min(GUARD_RECORD_BURST, allowance.tokens + std::max(0.0, now - allowance.at) * GUARD_RECORDS_PER_MINUTE / 60.0);
    allowance.at = now;
    if (allowance.tokens < 1.0) return "too many history lines";
    allowance.tokens -= 1.0;
    if (passwords_.record) passwords_.record(entry->event);
    return std::nullopt;
}

// The lines that come with a monitor's sign of life or goodbye; each refused one is said, and
// the sign of life counts all the same.
std::optional<std::string> GuardRequests::take_records(const GuardClient& client, const json& request) {
    const auto records = request.find("records");
    if (records == request.end()) return std::nullopt;
    if (!records->is_array() || records->size() > GUARD_RECORDS_PER_REQUEST) return "history lines not a short list";
    // The whole list is checked before any line is taken, so a list with one member that is not a
    // text records nothing.
    for (const json& line : *records) {
        if (!line.is_string()) return "a history line that is not a text";
    }
    for (const json& line : *records) {
        // A refused line is printed and the loop goes on, so the lines after it still get their
        // turn.
        if (const std::optional<std::string> why = take_record(client, line.get<std::string>())) {
            console_.print_line("Refused a history line of process " + std::to_string(client.process) + " in session " +
                                std::to_string(client.session) + ": " + *why);
        }
    }
    return std::nullopt;
}

// The monitor's checks count always; a manager run as administrator is the parent's way back in
// and counts never, so that a child cannot lock the parent out.
std::optional<std::string> GuardRequests::check_password(const GuardClient& client, const std::string& password,
                                                         PasswordPlace where, bool& right) {
    // Both parts must hold for the exemption: an administrator who checks for "extend" or "unlock"
    // is counted like any other client.
    const bool counted = !(client.administrator && (where == PasswordPlace::manager || where == PasswordPlace::change));
    const double now = clock_.seconds();
    if (counted) {
        // The wait is tested before the password, so during it even the right one is not looked at
        // and `right` stays as the caller set it. The reply is built here because it carries the
        // seconds, which refuse has no place for.
        if (const std::optional<int> wait = passwords_.limits.wait_seconds(client.session, now)) {
            console_.print_line("Refused a password check in session " + std::to_string(client.session) + ": " +
                                std::to_string(*wait) + " seconds to wait");
            return nlohmann::ordered_json{{"ok", false}, {"error", "wait"}, {"seconds", *wait}}.dump();
        }
    }
    right = verify_password(password, passwords_.stored_hash, passwords_.crypto);
    // A wrong password is recorded even when it is not counted, so an administrator's failed tries
    // still show in the history.
    if (!right && passwords_.record) passwords_.record(history::PasswordRefused{where});
    if (counted) {
        // Right and wrong results are both reported to the limits, and limits_changed then lets
        // the owner keep the new state.
        passwords_.limits.checked(client.session, right, now);
        if (passwords_.limits_changed) passwords_.limits_changed();
    }
    return std::nullopt;
}

}  // namespace kairon
