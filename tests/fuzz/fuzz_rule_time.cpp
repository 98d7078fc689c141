// The "H:M" times of a rule record, read both ways: the monitor's takes exactly two parts of
// ASCII digits without a range check, and nothing else; the manager's keeps the parts around the
// first ":" as they stand, and agrees with the monitor's wherever that reads.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>

#include "core/rule.h"
#include "core/settings.h"

namespace {

std::optional<int> monitor_minutes(const std::string& text) {
    using namespace kairon;
    const auto rule = read_rule_record(nlohmann::json{{"start_time", text}, {"end_time", "0:0"}}, MONITOR_RULE_READING);
    if (!rule) return std::nullopt;
    const auto minutes = rule_time_minutes(rule->start_hour, rule->start_minute);
    if (!minutes) std::abort();  // read, so it must compute
    return minutes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto minutes = monitor_minutes(text);
    const std::size_t colon = text.find(':');
    const bool two_digit_parts = colon != std::string::npos && colon > 0 && colon + 1 < text.size() &&
                                 text.find_first_not_of("0123456789:") == std::string::npos &&
                                 text.find(':', colon + 1) == std::string::npos;
    if (minutes && !two_digit_parts) std::abort();
    if (minutes && *minutes < 0) std::abort();
    if (minutes && colon <= 4 && text.size() - colon - 1 <= 4) {
        const int expected = std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
        if (*minutes != expected) std::abort();
    }
    if (!minutes && two_digit_parts && colon <= 4 && text.size() - colon - 1 <= 4) std::abort();

    const auto typed = read_rule_record(nlohmann::json{{"start_time", text}}, MANAGER_RULE_READING);
    if (typed.has_value() != (colon != std::string::npos)) std::abort();
    if (typed && typed->start_hour != text.substr(0, colon)) std::abort();
    if (typed && minutes && typed->start_minute != text.substr(colon + 1)) std::abort();
    return 0;
}
