// The "H:M" times of a rule: exactly two parts of ASCII digits, read without a range check, and
// nothing for any text that does not read so.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "core/calendar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto minutes = parse_rule_time(nlohmann::json(text));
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
    return 0;
}
