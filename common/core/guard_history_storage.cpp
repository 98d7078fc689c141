/*
 * Sends history lines to the guard instead of writing them to disk. append checks the file name,
 * strips the line end and hands the line to the sink; the sink from guard_record_requests wraps it
 * in a JSON request, waits for the reply and lets record_reply_error turn that into nothing or an
 * error text.
 */
#include "guard_history_storage.h"

#include <nlohmann/json.hpp>

namespace kairon {
namespace {

ErrorText record_reply_error(const Expected<std::string>& reply) {
    if (!reply) return "the guard cannot be reached: " + reply.error();
    const nlohmann::json answer = nlohmann::json::parse(*reply, nullptr, false);
    if (answer.is_object() && answer.value("ok", false) == true) return std::nullopt;
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
        return "the guard refused the line: " + answer["error"].get<std::string>();
    }
    return std::string("the guard's reply cannot be read");
}

}  // namespace

GuardLineSink guard_record_requests(std::shared_ptr<GuardChannel> guard) {
    return [guard = std::move(guard)](std::string_view line) -> ErrorText {
        const std::string request =
            nlohmann::json{{"type", "record"}, {"line", line}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return record_reply_error(guard->request(request, GUARD_RECORD_TIMEOUT_MS));
    };
}

ErrorText GuardHistoryStorage::append(const std::filesystem::path& path, std::string_view bytes) {
    if (path.filename() != HISTORY_FILE) return "in protected mode the guard keeps " + path.filename().string();
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
    // Only trailing line ends are gone: two lines passed together would travel as one request, so
    // callers append one at a time.
    return send_(bytes);
}

ErrorText GuardHistoryStorage::write_in_place(const std::filesystem::path& path, std::string_view) {
    return "in protected mode the guard keeps " + path.filename().string();
}

}  // namespace kairon
