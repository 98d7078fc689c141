/*
 * Writes a double as text through std::to_chars.
 */
#include "number_format.h"

#include <charconv>

namespace kairon {

std::string format_float(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // The letters i and n leave inf and nan without a fraction.
    if (text.find_first_of(".ein") == std::string::npos) text += ".0";
    return text;
}

}  // namespace kairon
