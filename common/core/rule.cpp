/*
 * Converts between a rule's hour and minute texts, the stored time text and minutes of day.
 * split_rule_time only cuts at colons; the digits are checked in rule_time_minutes, so a strict
 * reader needs both.
 */
#include "rule.h"

#include <climits>

#include "text.h"

namespace kairon {

std::string zero_filled(std::string_view part) {
    // Characters, not bytes: a UTF-8 continuation byte does not start a character.
    std::size_t characters = 0;
    for (const char byte : part) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
    }
    std::string text(characters < 2 ? 2 - characters : 0, '0');
    text += part;
    return text;
}

std::string rule_time_text(std::string_view hour, std::string_view minute) {
    return zero_filled(hour) + ":" + zero_filled(minute);
}

std::optional<RuleTimeParts> split_rule_time(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view after = text.substr(colon + 1);
    const std::size_t next = after.find(':');
    // Both views point into the caller's `text`, which must outlive them.
    return RuleTimeParts{text.substr(0, colon), after.substr(0, next), next != std::string_view::npos};
}

std::optional<int> rule_time_minutes(std::string_view hour, std::string_view minute) {
    // Bounding the hours by INT_MAX / 60 keeps hours * 60 in range; the subtraction below then
    // tests the sum without overflowing.
    const auto hours = read_ascii_digits(hour, INT_MAX / 60);
    const auto minutes = read_ascii_digits(minute, INT_MAX);
    if (!hours || !minutes || *minutes > INT_MAX - *hours * 60) return std::nullopt;
    return static_cast<int>(*hours * 60 + *minutes);
}

}  // namespace kairon
