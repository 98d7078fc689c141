#include "core/legacy_code_page.h"

#include <windows.h>

#include <climits>
#include <cstdio>

#include "win32_util.h"

namespace kairon {
namespace {

constexpr UINT code_page_932 = 932;

const char* encoding_name(LegacyEncoding encoding) {
    return encoding == LegacyEncoding::shift_jis ? "shift_jis" : "cp932";
}

bool is_lead_byte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Bytes of the character that starts at `position`: 2 for a lead byte followed by anything,
// else 1. Whether the pair is valid is the converter's business.
std::size_t character_length(std::string_view bytes, std::size_t position) {
    return is_lead_byte(static_cast<unsigned char>(bytes[position])) && position + 1 < bytes.size() ? 2 : 1;
}

// Plain Shift_JIS is JIS X 0201 plus the 84 rows of JIS X 0208. Code page 932 adds the NEC
// specials (rows 9–15, lead bytes 0x85–0x88 before row 16 begins at 0x889F), the NEC-selected
// IBM extensions (0xED–0xEE), the user-defined area (0xF0–0xF9), the IBM extensions
// (0xFA–0xFC) and single bytes that Shift_JIS leaves unassigned.
bool is_plain_shift_jis(std::string_view bytes, std::size_t position, std::size_t length) {
    const auto lead = static_cast<unsigned char>(bytes[position]);
    if (length == 1) return lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF);
    const auto trail = static_cast<unsigned char>(bytes[position + 1]);
    if (lead >= 0x85 && lead <= 0x87) return false;
    if (lead == 0x88 && trail < 0x9F) return false;
    return lead <= 0xEA;
}

bool converts(std::string_view bytes) {
    return ::MultiByteToWideChar(code_page_932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                 0) > 0;
}

std::string describe_failure(LegacyEncoding encoding, std::string_view bytes, std::size_t position, std::size_t length,
                             const char* reason) {
    std::string text = "cannot decode ";
    text += encoding_name(encoding);
    text += " at byte position " + std::to_string(position) + ":";
    for (std::size_t i = 0; i < length; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[position + i])));
        text += hex;
    }
    text += " (";
    text += reason;
    text += ")";
    return text;
}

// The first character that is not allowed, with the reason, or nothing.
std::optional<std::string> find_invalid_character(std::string_view bytes, LegacyEncoding encoding) {
    for (std::size_t position = 0; position < bytes.size();) {
        const std::size_t length = character_length(bytes, position);
        const std::string_view character = bytes.substr(position, length);
        if (length == 1 && is_lead_byte(static_cast<unsigned char>(character[0]))) {
            return describe_failure(encoding, bytes, position, length, "truncated multibyte sequence");
        }
        if (encoding == LegacyEncoding::shift_jis && !is_plain_shift_jis(bytes, position, length)) {
            return describe_failure(encoding, bytes, position, length, "not in JIS X 0201 or JIS X 0208");
        }
        if (!converts(character)) return describe_failure(encoding, bytes, position, length, "illegal multibyte sequence");
        position += length;
    }
    return std::nullopt;
}

}  // namespace

Expected<std::string> decode_legacy_code_page(std::string_view bytes, LegacyEncoding encoding) {
    using Text = Expected<std::string>;
    if (bytes.empty()) return std::string();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return Text::failure(std::string("cannot decode ") + encoding_name(encoding) + ": the input is too large");
    }
    if (encoding == LegacyEncoding::shift_jis) {
        if (auto failure = find_invalid_character(bytes, encoding)) return Text::failure(std::move(*failure));
    }
    const int length = static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(code_page_932, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    std::wstring wide(needed > 0 ? static_cast<std::size_t>(needed) : 0, L'\0');
    if (needed <= 0 ||
        ::MultiByteToWideChar(code_page_932, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), needed) != needed) {
        // The converter does not say where it stopped; finding the place costs a second pass,
        // only on failure.
        const DWORD code = ::GetLastError();
        auto failure = find_invalid_character(bytes, encoding);
        return Text::failure(failure ? std::move(*failure)
                                     : std::string("cannot decode ") + encoding_name(encoding) + ": " + windows_error_text(code));
    }
    return to_utf8(wide);
}

}  // namespace kairon
