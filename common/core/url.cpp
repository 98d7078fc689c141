/*
 * Turns address text into a checked host, port and path, turns those back into text, and works out
 * where a redirect leads. Parsing cuts the fragment, splits the rest at the first "/" or "?", and
 * hands the front to parse_authority and the remainder to clean_path. resolve_redirect builds an
 * absolute address from the Location text and the base, then sends it through the same parser, so
 * a redirect target meets the same rules as a first address. The loopback checks stand apart and
 * share only the port reader with the parser. Nothing is kept between calls.
 */
#include "url.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kairon {
namespace {

using Result = Expected<HttpsUrl>;

// ASCII only and independent of the C locale; bytes beyond ASCII come back unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// Underscores, percent signs and bytes beyond ASCII fail, so an international name has to arrive
// in its ASCII form ("xn--…").
bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_hex_or_colon(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Server texts go into messages: control characters and overlong texts are cut.
std::string excerpt(std::string_view text) {
    constexpr std::size_t limit = 120;
    std::string result;
    // Line ends and tabs become "?" as well, so an excerpt stays on one line. The limit counts
    // bytes, and the dots come on top of it: at most 123 bytes in all.
    for (const char c : text.substr(0, limit)) result += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (text.size() > limit) result += "...";
    return result;
}

std::optional<int> parse_port(std::string_view text) {
    // Five digits reach 99999 at most, so the sum below cannot overflow an int. Leading zeros pass
    // here: "00443" gives 443.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// A part of a dotted-quad address: "0" to "255" in decimal, without leading zeros, which some
// readers take for octal.
std::optional<int> read_octet(std::string_view part) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    int value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Three digits reach 999 at most, so one range check after the loop is enough.
    if (value > 255) return std::nullopt;
    return value;
}

// Bytes beyond ASCII are sent percent-encoded; blanks and control characters are refused.
std::optional<std::string> clean_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : path) {
        // char may be signed; without the cast a byte such as 0xE3 would be negative and count as
        // a control character. As it is, 0xE3 becomes "%E3". A "%" in the input is copied, so text
        // that is already encoded is not encoded twice.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
        if (byte >= 0x80) {
            result += '%';
            result += hex[byte >> 4];
            result += hex[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

// Writes to `url` only after the last check, so a failure leaves it untouched. Without a port in
// the text, url.port keeps the value it came with, 443 by default.
Result parse_authority(std::string_view authority, HttpsUrl& url) {
    const auto invalid = [&] { return Result::failure("invalid server address: " + excerpt(authority)); };
    if (authority.find('@') != std::string_view::npos) return invalid();
    std::string_view host;
    std::string_view port;
    // Brackets come first because the colons inside an IPv6 address would otherwise be taken for
    // the start of the port. "[::1]:8443" gives the host "::1" and the port "8443".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return invalid();
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return invalid();
            port = rest.substr(1);
            if (port.empty()) return invalid();
        }
        if (host.empty() || host.find(':') == std::string_view::npos) return invalid();
        for (const char c : host) {
            if (!is_hex_or_colon(c)) return invalid();
        }
    } else {
        const auto colon = authority.find(':');
        // Without a colon the count is npos and the whole text is the host. With two, as in
        // "host:80:90", the port text is "80:90", which parse_port refuses.
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            // "host:" must be refused here, since further down an empty port means that none was
            // given.
            if (port.empty()) return invalid();
        }
        if (host.empty()) return invalid();
        for (const char c : host) {
            if (!is_name_character(c)) return invalid();
        }
    }
    if (!port.empty()) {
        const auto number = parse_port(port);
        if (!number) return invalid();
        url.port = *number;
    }
    url.host.clear();
    // Host names ignore case; in lower case, addresses that differ only there are formatted alike.
    for (const char c : host) url.host += lower(c);
    return url;
}

// The scheme of an absolute address ("https" of "https://…"), or nothing for a relative one.
std::optional<std::string> scheme_of(std::string_view location) {
    // A colon further along does not make a scheme: "/a:b" fails on its first character and
    // "page?t=1:2" on the "?". "localhost:8080/x" does yield a scheme, "localhost", and
    // resolve_redirect then refuses it.
    const auto colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = location.substr(0, colon);
    // The character functions are undefined for negative values, hence the casts to unsigned char.
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
    std::string result;
    for (const char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
        result += lower(c);
    }
    return result;
}

// Blanks and tabs are what HTTP allows around a header value. Other control characters stay in and
// are left to the parser.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

Expected<HttpsUrl> parse_https_url(std::string_view text) {
    constexpr std::string_view prefix = "https://";
    if (!starts_with_no_case(text, prefix)) return Result::failure("not an https address: " + excerpt(text));
    std::string_view rest = text.substr(prefix.size());
    rest = rest.substr(0, rest.find('#'));
    const auto path_start = rest.find_first_of("/?");
    HttpsUrl url;
    Result authority = parse_authority(rest.substr(0, path_start), url);
    if (!authority) return authority;
    std::string_view path = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
    const auto cleaned = clean_path(path);
    if (!cleaned) return Result::failure("invalid address: " + excerpt(text));
    // An address without a path, or with only a query, gets the leading "/" that HttpsUrl promises
    // and resolve_redirect builds on.
    url.path = cleaned->empty() || cleaned->front() != '/' ? "/" + *cleaned : *cleaned;
    return url;
}

std::string format_https_url(const HttpsUrl& url) {
    std::string text = "https://";
    // Only an IPv6 host has a colon. Without the brackets its last group could not be told from a
    // port.
    const bool ipv6 = url.host.find(':') != std::string::npos;
    if (ipv6) text += '[';
    text += url.host;
    if (ipv6) text += ']';
    if (url.port != 443) {
        text += ':';
        text += std::to_string(url.port);
    }
    text += url.path;
    return text;
}

Expected<std::string> resolve_redirect(const HttpsUrl& base, std::string_view location) {
    using Text = Expected<std::string>;
    location = trim_blanks(location);
    if (location.empty()) return Text::failure("the server redirected without an address");

    std::string absolute;
    // The order of the cases matters: "//host/x" also begins with "/", and would be taken for a
    // path on the base's host if it were not tested first.
    if (const auto scheme = scheme_of(location)) {
        if (*scheme == "http") return Text::failure("redirect from https to http refused: " + excerpt(location));
        if (*scheme != "https") return Text::failure("redirect to an address other than https refused: " + excerpt(location));
        absolute = std::string(location);
    } else if (location.starts_with("//")) {
        absolute = "https:" + std::string(location);
    } else {
        HttpsUrl target = base;
        // The base's query is cut off before the search for the last "/", since a query may
        // contain slashes too.
        const std::string base_path = base.path.substr(0, base.path.find('?'));
        if (location.starts_with('/')) {
            target.path = std::string(location);
        } else if (location.starts_with('?')) {
            // From "/a/b?x=1", the location "?y=2" leads to "/a/b?y=2".
            target.path = base_path + std::string(location);
        } else if (location.starts_with('#')) {
            // A bare fragment means the same document, so the base's query stays and the fragment
            // is dropped.
            target.path = base.path;
        } else {
            // Replaces what follows the last "/": from "/a/b?x=1", the location "c" leads to
            // "/a/c".
            target.path = base_path.substr(0, base_path.rfind('/') + 1) + std::string(location);
        }
        absolute = format_https_url(target);
    }
    // All cases meet here, so host, port and path from the header are checked and bytes beyond
    // ASCII encoded, whichever way the address was built.
    const Expected<HttpsUrl> parsed = parse_https_url(absolute);
    if (!parsed) return Text::failure("invalid redirect address: " + excerpt(location));
    return format_https_url(*parsed);
}

bool is_loopback_address(std::string_view host) {
    if (host == "::1") return true;
    int parts = 0;
    std::size_t position = 0;
    int first = -1;
    while (position <= host.size()) {
        const auto dot = std::min(host.find('.', position), host.size());
        const auto value = read_octet(host.substr(position, dot - position));
        if (!value) return false;
        if (parts == 0) first = *value;
        ++parts;
        position = dot + 1;
    }
    return parts == 4 && first == 127;
}

bool is_loopback_server_setting(std::string_view value) {
    std::string_view rest;
    if (value.starts_with('[')) {
        const auto close = value.find(']');
        // Only "::1" may stand in brackets. Without them it is refused below, because its first
        // colon leaves an empty host.
        if (close == std::string_view::npos || value.substr(1, close - 1) != "::1") return false;
        rest = value.substr(close + 1);
    } else {
        const auto colon = value.find(':');
        if (!is_loopback_address(value.substr(0, colon))) return false;
        rest = colon == std::string_view::npos ? std::string_view{} : value.substr(colon);
    }
    if (rest.empty()) return true;
    return rest.front() == ':' && rest.size() > 1 && rest[1] != '0' && parse_port(rest.substr(1)).has_value();
}

}  // namespace kairon
