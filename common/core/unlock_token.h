// The one-time token with which the monitor hands an authenticated unlock over to the manager:
// written to a file in the configuration folder and passed on the manager's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.h"
#include "errors.h"
#include "ports.h"

namespace kairon {

inline constexpr double UNLOCK_AUTH_TOKEN_TTL_SECONDS = 120.0;
inline constexpr std::size_t UNLOCK_AUTH_TOKEN_BYTES = 32;
inline constexpr const char* FROM_OVIX_UNLOCK_SWITCH = "--from-ovix-unlock";
inline constexpr const char* UNLOCK_TOKEN_OPTION = "--unlock-token";

// URL-safe Base64 (RFC 4648 section 5) without padding.
std::string base64url_encode(const Bytes& bytes);

// {"token": "…", "created_at": 1765790000.123456} on one line, no line end.
std::string format_token_file(const std::string& token, double created_at);

// Makes a new token and writes the token file: the token, or why either failed.
Expected<std::string> _create_unlock_auth_token(const std::filesystem::path& token_file, Crypto& crypto,
                                                const Clock& clock);

// The argument after the first one equal to `name`, taken as it is; nothing when no argument
// equals `name` or it is the last.
std::optional<std::string> _get_cli_option(const std::vector<std::string>& arguments, std::string_view name);
bool has_cli_switch(const std::vector<std::string>& arguments, std::string_view name);

// A token file is one short line; anything this large is not one.
inline constexpr std::size_t TOKEN_FILE_MAX_BYTES = 64 * 1024;

// Reads and deletes the token file and accepts `token` when it is the one written there at most
// 120 seconds ago. A missing or empty token leaves the file alone.
// A file that is not a regular file, is larger than TOKEN_FILE_MAX_BYTES or begins with a
// byte-order mark is refused, and deleted all the same.
bool _consume_ovix_unlock_token(const std::optional<std::string>& token, const std::filesystem::path& token_file,
                                const Clock& clock);

// Whether the token file's bytes hold `token`, written at most 120 seconds before `now`
// (seconds since the Unix epoch).
bool token_file_accepts(std::string_view bytes, const std::string& token, double now);

}  // namespace kairon
