#include "rule.h"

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

}  // namespace kairon
