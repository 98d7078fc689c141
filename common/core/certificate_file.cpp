/*
 * Turns the bytes of a certificate file into DER: the first PEM certificate block is cut out and
 * decoded, and input without PEM markers is passed through unchanged. The result is not parsed as
 * a certificate here.
 */
#include "certificate_file.h"

namespace kairon {
namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Expected<std::string> base64_decode(std::string_view text) {
    using Result = Expected<std::string>;
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    int padding = 0;
    std::size_t symbols = 0;
    for (const char c : text) {
        if (is_blank(c)) continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int value = base64_value(c);
        // No symbol may follow '=', so padding can stand only at the end.
        if (value < 0 || padding > 0) return Result::failure("invalid Base64 text");
        ++symbols;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        // In "TWFu" the first two symbols, 19 and 22, make 12 bits: the upper 8 give 77 ('M') and
        // 4 stay for the next byte.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Padding counts as symbols: "TQ==" passes with four, "TQ" fails. Empty text decodes to an
    // empty string.
    if (symbols % 4 != 0 || padding > 2) return Result::failure("invalid Base64 text");
    return bytes;
}

Expected<std::string> certificate_der_from_file(std::string_view bytes) {
    using Result = Expected<std::string>;
    if (bytes.empty()) return Result::failure("the certificate file is empty");
    if (bytes.size() > MAX_CERTIFICATE_FILE_BYTES) return Result::failure("the certificate file is too large");
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    const auto start = bytes.find(begin);
    if (start == std::string_view::npos) {
        // Another kind of PEM block, such as a key, must fail here rather than pass as DER.
        if (bytes.find("-----BEGIN") != std::string_view::npos) return Result::failure("no certificate in the PEM file");
        return std::string(bytes);
    }
    const auto body = start + begin.size();
    const auto stop = bytes.find(end, body);
    if (stop == std::string_view::npos) return Result::failure("the PEM certificate has no end line");
    Result der = base64_decode(bytes.substr(body, stop - body));
    // An empty body decodes without error, so it is tested separately.
    if (!der || der->empty()) return Result::failure("the PEM certificate cannot be read");
    return der;
}

}  // namespace kairon
