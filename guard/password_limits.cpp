/*
 * Counts wrong password entries per session and works out how long the session must then wait. A
 * caller asks wait_seconds before checking an entry and reports the outcome to checked; both must
 * be given the same clock. to_text and from_text carry the counts over a restart, tied to the boot
 * whose clock the times belong to.
 */
#include "password_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace kairon {

std::optional<int> PasswordLimits::wait_seconds(SessionId session, double now) const {
    const auto found = sessions_.find(session);
    // A wait that is over leaves the count in place, so the next wrong entry brings a longer wait,
    // not a fresh set of free tries.
    if (found == sessions_.end() || now >= found->second.until) return std::nullopt;
    // Rounded up so as not to name a time too early: 29.2 seconds left gives 30.
    return static_cast<int>(std::ceil(found->second.until - now));
}

void PasswordLimits::checked(SessionId session, bool right, double now) {
    if (right) {
        sessions_.erase(session);
        return;
    }
    Count& count = sessions_[session];
    ++count.wrong;
    if (count.wrong < PASSWORD_FREE_TRIES) return;
    // The fifth wrong entry in a row gives 30 seconds, the sixth 60, the ninth 480, and the tenth
    // 900 instead of 960. The bound of 10 keeps the power small and changes no result, as 30 *
    // 1024 is far above the longest wait.
    const int doublings = std::min(count.wrong - PASSWORD_FREE_TRIES, 10);
    count.until = now + std::min(PASSWORD_LONGEST_WAIT_SECONDS, PASSWORD_FIRST_WAIT_SECONDS * std::pow(2.0, doublings));
}

std::string PasswordLimits::to_text(double boot) const {
    nlohmann::json sessions = nlohmann::json::object();
    for (const auto& [session, count] : sessions_) {
        sessions[std::to_string(session)] = {{"wrong", count.wrong}, {"until", count.until}};
    }
    return nlohmann::json{{"boot", boot}, {"sessions", sessions}}.dump();
}

// Two readings of the boot time differ by the moments between the two clocks' readings: a few
// seconds apart is the same boot.
PasswordLimits PasswordLimits::from_text(const std::string& text, double boot) {
    PasswordLimits limits;
    // With exceptions turned off, unreadable text gives a discarded value, and the result is an
    // empty state.
    const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    if (state.is_discarded() || !state.is_object()) return limits;
    const auto recorded_boot = state.find("boot");
    if (recorded_boot == state.end() || !recorded_boot->is_number() || std::fabs(recorded_boot->get<double>() - boot) > 5.0) {
        return limits;
    }
    const auto sessions = state.find("sessions");
    if (sessions == state.end() || !sessions->is_object()) return limits;
    for (const auto& [key, value] : sessions->items()) {
        std::uint32_t session = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), session);
        // The whole key must be a number: "12x" is skipped, and the other entries are still read.
        if (key.empty() || error != std::errc() || end != key.data() + key.size()) continue;
        const auto wrong = value.find("wrong");
        const auto until = value.find("until");
        if (!value.is_object() || wrong == value.end() || until == value.end() || !wrong->is_number_integer() ||
            !until->is_number() || *wrong < 0 || *wrong > 1000) {
            continue;
        }
        const double until_value = until->get<double>();
        if (!std::isfinite(until_value)) continue;
        limits.sessions_[session] = Count{wrong->get<int>(), until_value};
    }
    return limits;
}

}  // namespace kairon
