/*
 * Builds the quoted path for the Run value and decides whether data found there names the same
 * file. Both sides of that comparison take the same steps: outer quotes off, separators and dots
 * resolved, then letters lowered. Lowering works on code points, so the UTF-8 text is decoded,
 * mapped and encoded again. All of it is work on text: the file system is not asked and no state
 * is kept, so a path need not exist.
 */
#include "autostart.h"

#include <vector>

namespace kairon {
namespace {

// The lead byte gives the length and its low bits, and each following byte adds six: C3 84 has
// length 2, 03 and then 04, which makes U+00C4. A stray byte, or a sequence cut off by the end of
// the text, becomes a code of the byte's own value, so malformed input raises no error.
std::u32string decode(std::string_view text) {
    std::u32string result;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (i + length > text.size()) length = 1;
        char32_t code = length == 1 ? byte : byte & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result.push_back(code);
        i += length;
    }
    return result;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

char32_t lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1 capitals, not ×
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    // These capitals stand 80 below their small letters, not 32: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

std::string normalize_windows_path(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    // The prefix that ".." never climbs over: a drive ("C:"), and the root separator(s).
    std::string prefix;
    std::size_t position = 0;
    // A drive is a letter before the colon: \:x is a rooted path whose first component is ":x".
    if (text.size() >= 2 && text[1] == ':' && text[0] != '\\') {
        prefix = text.substr(0, 2);
        position = 2;
    }
    if (position == 0 && text.compare(0, 2, "\\\\") == 0) {
        prefix = "\\\\";
        position = 2;
    } else if (position < text.size() && text[position] == '\\') {
        prefix += "\\";
        ++position;
    }
    while (position < text.size() && text[position] == '\\') ++position;

    std::vector<std::string> parts;
    // "C:\a\..\b" pushes "a", drops it and pushes "b", which gives "C:\b". "C:..\b" has no root in
    // its prefix and keeps its "..".
    while (position < text.size()) {
        const std::size_t end = text.find('\\', position);
        std::string part = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        position = end == std::string::npos ? text.size() : end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Only a real name is taken back: in "..\.." the second ".." must stay, or the two
            // would cancel out.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            // A rooted path has nothing above its root; a relative one keeps the "..".
            if (!prefix.empty() && prefix.back() == '\\') continue;
        }
        parts.push_back(std::move(part));
    }
    std::string result = prefix;
    // A relative path whose ".." took away what stood before "C:…" stays relative: Windows would
    // not read it as a drive, and neither does a second normalisation.
    if (prefix.empty() && !parts.empty() && parts.front().size() >= 2 && parts.front()[1] == ':') result = ".\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += '\\';
        result += parts[i];
    }
    // When nothing is left, as from an empty text or "a\..", the path is the current directory.
    return result.empty() ? std::string(".") : result;
}

std::string lower_case_path(std::string_view text) {
    std::string result;
    for (const char32_t c : decode(text)) append_utf8(result, lower(c));
    return result;
}

std::string run_value_data(std::string_view ovix_path) {
    std::string data(1, '"');
    data += normalize_windows_path(ovix_path);
    data += '"';
    return data;
}

bool run_value_names(std::string_view data, std::string_view ovix_path) {
    auto comparable = [](std::string_view value) {
        const auto first = value.find_first_not_of('"');
        // Data that is empty or only quotes has no path to normalise; it must not reach the step
        // that would turn it into ".".
        if (first == std::string_view::npos) return std::string();
        const auto last = value.find_last_not_of('"');
        return lower_case_path(normalize_windows_path(value.substr(first, last - first + 1)));
    };
    // The right side is normalised twice, by run_value_data() and again by the lambda, so this
    // relies on a second pass changing nothing.
    return comparable(data) == comparable(run_value_data(ovix_path));
}

}  // namespace kairon
