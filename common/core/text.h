// UTF-8 helpers for the files that come from outside (settings, holiday CSV).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kairon {

inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The text with every ill-formed byte sequence dropped, the rest unchanged.
std::string decode_utf8_lenient(std::string_view bytes);

// True for the code points that count as white space when a text is trimmed: ASCII white
// space (with the separators U+001C to U+001F), U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and the ideographic space U+3000.
bool is_white_space(char32_t code_point);

// The text without the white space at either end. Ill-formed bytes count as non-space.
std::string_view strip_white_space(std::string_view text);

// A whole text of ASCII digits read as a number, leading zeros allowed; nothing for the empty
// text, for any other character (a sign, a blank, a full-width digit) and above `most`.
std::optional<std::int64_t> read_ascii_digits(std::string_view text, std::int64_t most);

// The JSON library quotes the whole offending token in its messages ("…; last read: '…'", "number
// overflow parsing '…'"), which may be most of a large file; this keeps a short excerpt of it, cut at a character boundary.
std::string shorten_quoted_input(std::string message, std::size_t most_bytes = 40);

}  // namespace kairon
