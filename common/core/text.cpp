#include "text.h"

#include <cstddef>
#include <optional>

namespace kairon {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

unsigned char byte_at(std::string_view bytes, std::size_t index) { return static_cast<unsigned char>(bytes[index]); }

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The well-formed sequence that starts at `index`, if there is one.
std::optional<Decoded> decode_at(std::string_view bytes, std::size_t index) {
    const unsigned char lead = byte_at(bytes, index);
    if (lead < 0x80) return Decoded{lead, 1};

    std::size_t length = 0;
    char32_t code_point = 0;
    // The first continuation byte narrows the range so that overlong forms, surrogates and
    // values above U+10FFFF are refused.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::nullopt;
    }
    if (bytes.size() - index < length) return std::nullopt;

    const unsigned char second = byte_at(bytes, index + 1);
    if (second < low || second > high) return std::nullopt;
    code_point = (code_point << 6) | (second & 0x3F);
    for (std::size_t i = 2; i < length; ++i) {
        const unsigned char next = byte_at(bytes, index + i);
        if (!is_continuation(next)) return std::nullopt;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return Decoded{code_point, length};
}

// The well-formed sequence that ends just before `end`, if there is one.
std::optional<Decoded> decode_before(std::string_view bytes, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if (!is_continuation(byte_at(bytes, start))) {
            const auto decoded = decode_at(bytes, start);
            if (decoded && start + decoded->length == end) return decoded;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto decoded = decode_at(bytes, index);
        if (!decoded) return false;
        index += decoded->length;
    }
    return true;
}

std::string decode_utf8_lenient(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        // Dropping a single byte and trying again at the next one removes the same bytes as
        // dropping each maximal ill-formed subpart: continuation bytes never start a sequence.
        if (const auto decoded = decode_at(bytes, index)) {
            text.append(bytes.substr(index, decoded->length));
            index += decoded->length;
        } else {
            ++index;
        }
    }
    return text;
}

bool is_white_space(char32_t code_point) {
    switch (code_point) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return code_point >= 0x2000 && code_point <= 0x200A;
    }
}

std::string_view strip_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        if (!decoded || !is_white_space(decoded->code_point)) break;
        begin += decoded->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto decoded = decode_before(text, end);
        if (!decoded || !is_white_space(decoded->code_point)) break;
        end -= decoded->length;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::int64_t> read_ascii_digits(std::string_view text, std::int64_t most) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Checked before the step, so that no value above `most` is ever formed.
        if (value > most / 10 || value * 10 > most - digit) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string shorten_quoted_input(std::string message, std::size_t most_bytes) {
    // A syntax error quotes what was last read, a number too large for any type the number.
    static constexpr std::string_view markers[] = {"last read: '", "number overflow parsing '"};
    std::size_t quoted = std::string::npos;
    for (const std::string_view marker : markers) {
        if (const std::size_t start = message.find(marker); start != std::string::npos) {
            quoted = start + marker.size();
            break;
        }
    }
    if (quoted == std::string::npos) return message;
    std::size_t end = message.size();
    if (end > quoted && message.back() == '\'') --end;
    if (end - quoted <= most_bytes) return message;
    std::size_t cut = quoted + most_bytes;
    // Back to the first byte of a character, so that the excerpt stays valid UTF-8.
    while (cut > quoted && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    message.erase(cut);
    message += "...'";
    return message;
}

}  // namespace kairon
