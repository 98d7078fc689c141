#include "guard_manager_ports.h"

#include <nlohmann/json.hpp>

#include "guard_auth.h"

namespace kairon {

// A manager without a ticket (one that did not pass the gate) has nothing to end: the guard's
// refusal is no failure of the save.
ErrorText GuardMonitorResume::start_detached(const std::filesystem::path&, const std::vector<std::string>&) {
    const Expected<std::string> reply = guard_->request(R"({"type":"manager_done"})", GUARD_MANAGER_DONE_TIMEOUT_MS);
    if (!reply) return std::string(GUARD_UNREACHABLE_TEXT) + "（" + reply.error() + "）";
    return std::nullopt;
}

ErrorText GuardPasswordStore::save_password_hash(const std::string& value) {
    return guard_request_error(
        guard_->request(nlohmann::json{{"type", "set_password"}, {"hash", value}}.dump(), GUARD_SAVE_TIMEOUT_MS));
}

}  // namespace kairon
