/*
 * Builds the JSON request lines that carry a password entry or the holiday text to the guard, and
 * turns its reply lines into error texts or dialog outcomes. For each entry in the dialog, a
 * background task builds the request, sends it over the channel, wipes its text and hands the
 * reply to guard_check_outcome. A reply that is not a JSON object ends as GUARD_UNREACHABLE_TEXT,
 * never as a pass.
 */
#include "guard_auth.h"

#include <nlohmann/json.hpp>

#include "secret.h"

namespace kairon {
namespace {

// The history's PASSWORD_PLACES holds the same four strings, so a new place needs its name in
// both.
std::string place_name(PasswordPlace where) {
    switch (where) {
        case PasswordPlace::extend: return "extend";
        case PasswordPlace::unlock: return "unlock";
        case PasswordPlace::manager: return "manager";
        case PasswordPlace::change: break;
    }
    return "change";
}

// Without indentation, and with line breaks inside strings escaped, the request stays the single
// line that the channel takes. Invalid UTF-8 becomes U+FFFD instead of throwing.
std::string request_text(const nlohmann::json& request) {
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string password_wait_text(int seconds) {
    return "パスワードの入力が多すぎます。" + std::to_string(seconds) + "秒後にもう一度お試しください。";
}

ErrorText guard_request_error(const Expected<std::string>& reply) {
    if (!reply) return std::string(GUARD_UNREACHABLE_TEXT) + "（" + reply.error() + "）";
    // With exceptions off, broken JSON gives a discarded value, which is not an object.
    const nlohmann::json answer = nlohmann::json::parse(*reply, nullptr, false);
    if (!answer.is_object()) return std::string(GUARD_UNREACHABLE_TEXT);
    if (answer.value("ok", false) == true) return std::nullopt;
    const auto error = answer.find("error");
    if (error != answer.end() && error->is_string()) return "Kairon 保護サービスが受け付けませんでした: " + error->get<std::string>();
    return std::string(GUARD_UNREACHABLE_TEXT);
}

ErrorText save_holidays_through_guard(GuardChannel& guard, const std::string& text) {
    const std::string line = nlohmann::json{{"type", "save_holidays"}, {"text", text}}.dump(-1, ' ', false,
                                                                                          nlohmann::json::error_handler_t::replace);
    return guard_request_error(guard.request(line, GUARD_SAVE_TIMEOUT_MS));
}

AttemptOutcome guard_check_outcome(const Expected<std::string>& reply) {
    if (!reply) return AttemptOutcome(false, GUARD_UNREACHABLE_TEXT);
    const nlohmann::json answer = nlohmann::json::parse(*reply, nullptr, false);
    if (!answer.is_object()) return AttemptOutcome(false, GUARD_UNREACHABLE_TEXT);
    const auto ok = answer.find("ok");
    const auto right = answer.find("right");
    // A wrong password is still an answered check: ok is true and right is false. Replies to an
    // extension or unlock sent through the dialog need a boolean right too, or they end at the
    // last return.
    if (ok != answer.end() && *ok == true && right != answer.end() && right->is_boolean()) return AttemptOutcome(right->get<bool>());
    const auto error = answer.find("error");
    const auto seconds = answer.find("seconds");
    // The range is checked before the number is narrowed to int: "wait" with 30 seconds gives the
    // 30-second text, while 0 or 90000 falls through to the last return.
    if (error != answer.end() && *error == "wait" && seconds != answer.end() && seconds->is_number_integer() && *seconds > 0 &&
        *seconds <= 24 * 3600) {
        return AttemptOutcome(false, password_wait_text(seconds->get<int>()));
    }
    return AttemptOutcome(false, GUARD_UNREACHABLE_TEXT);
}

std::string guard_check_request(std::string_view entry, PasswordPlace where) {
    return request_text({{"type", "check_password"}, {"password", std::string(entry)}, {"where", place_name(where)}});
}

std::string guard_extend_request(std::string_view entry, int minutes) {
    return request_text({{"type", "extend"}, {"minutes", minutes}, {"password", std::string(entry)}});
}

std::string guard_unlock_request(std::string_view entry) {
    return request_text({{"type", "unlock"}, {"password", std::string(entry)}});
}

bool show_guard_auth_dialog(const GuardAuthServices& services, GuardRequestFor request_for, const DialogOwner* parent,
                            const std::string& message) {
    const PasswordAttempt attempt = [&services, &request_for](std::shared_ptr<SecretText> entry,
                                                              std::function<void(AttemptOutcome)> done) {
        // The task copies request_for and shares the entry and the channel, so it does not lean on
        // this call's references while it waits.
        run_in_background<AttemptOutcome>(
            services.tasks,
            [entry, request_for, guard = services.guard] {
                // The request must be built before the entry is wiped, because view() looks into
                // that text.
                std::string request = request_for(entry->view());
                entry->wipe();
                const Expected<std::string> reply = guard->request(request, GUARD_PASSWORD_TIMEOUT_MS);
                secure_wipe(request.data(), request.capacity());
                return guard_check_outcome(reply);
            },
            std::move(done), AttemptOutcome(false, GUARD_UNREACHABLE_TEXT));
    };
    return services.dialogs.run_auth_dialog(parent, message, attempt);
}

bool show_guard_auth_dialog(const GuardAuthServices& services, PasswordPlace where, const DialogOwner* parent,
                            const std::string& message) {
    return show_guard_auth_dialog(
        services, [where](std::string_view entry) { return guard_check_request(entry, where); }, parent, message);
}

}  // namespace kairon
