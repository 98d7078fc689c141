/*
 * Issues a random, short-lived token through a file and checks a presented token against that
 * file. The creating side writes the token with its creation time as JSON and returns it; the
 * consuming side reads the file, asks for its removal and only then compares token and age. Two
 * small helpers search the command-line arguments for an option's value or a switch.
 */
#include "unlock_token.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "file_io.h"
#include "number_format.h"
#include "paths.h"
#include "text.h"

namespace kairon {
namespace {

// Takes a JSON number, or a string that is wholly a number once trimmed; null, booleans and other
// types give nothing.
std::optional<double> created_at_of(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string full = value.get<std::string>();
    const std::string_view text = strip_white_space(full);
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

std::string base64url_encode(const Bytes& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3F]);
    }
    // The 1 or 2 bytes left over become 2 or 3 characters, without "=" padding: the single byte
    // 0xFF gives "_w".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned group = bytes[i] << 16;
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
    } else if (rest == 2) {
        const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        text.push_back(alphabet[(group >> 6) & 0x3F]);
    }
    return text;
}

std::string format_token_file(const std::string& token, double created_at) {
    return "{\"token\": " + nlohmann::json(token).dump() + ", \"created_at\": " + format_float(created_at) + "}";
}

Expected<std::string> _create_unlock_auth_token(const std::filesystem::path& token_file, Crypto& crypto,
                                                const Clock& clock) {
    const auto random = crypto.random_bytes(UNLOCK_AUTH_TOKEN_BYTES);
    if (!random || random->size() != UNLOCK_AUTH_TOKEN_BYTES) {
        return Expected<std::string>::failure("the secure random source failed");
    }
    std::string token = base64url_encode(*random);
    // The token is returned only once its file is written, so a caller never gets one that has no
    // file behind it.
    if (const ErrorText error = write_file_bytes(token_file, format_token_file(token, clock.unix_seconds()))) {
        return Expected<std::string>::failure(*error);
    }
    return token;
}

std::optional<std::string> _get_cli_option(const std::vector<std::string>& arguments, std::string_view name) {
    const auto found = std::find(arguments.begin(), arguments.end(), name);
    // A name in last place has no value. Otherwise the next argument is taken as it is, even if it
    // looks like another option.
    if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
    return *(found + 1);
}

bool has_cli_switch(const std::vector<std::string>& arguments, std::string_view name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

bool _consume_ovix_unlock_token(const std::optional<std::string>& token, const std::filesystem::path& token_file,
                                const Clock& clock) {
    if (!token || token->empty()) return false;
    const Expected<FileContent> file = read_regular_file(token_file, TOKEN_FILE_MAX_BYTES);
    // Removal comes before the verdict and whatever the read gave, so a wrong token uses up the
    // file too. A missing or empty token has returned earlier and leaves the file alone.
    std::error_code ignored;
    std::filesystem::remove(token_file, ignored);
    if (!file) return false;
    return token_file_accepts(file->bytes, *token, clock.unix_seconds());
}

bool token_file_accepts(std::string_view bytes, const std::string& token, double now) {
    // The monitor writes no byte-order mark, and the JSON library would skip one silently.
    if (bytes.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(bytes)) return false;
    try {
        const nlohmann::json content = nlohmann::json::parse(bytes);
        if (!content.is_object()) return false;
        const auto stored = content.find("token");
        if (stored == content.end() || !stored->is_string() || stored->get<std::string>() != token) return false;

        const auto member = content.find("created_at");
        // Without the member the time counts as 0, making the age the clock's whole count since
        // 1970; a null member is refused instead.
        const std::optional<double> created_at = member == content.end() ? 0.0 : created_at_of(*member);
        if (!created_at) return false;
        const double age = now - *created_at;
        // A negative age, as after the clock was set back, is refused. A NaN time fails both
        // comparisons.
        return age >= 0.0 && age <= UNLOCK_AUTH_TOKEN_TTL_SECONDS;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kairon
