// A certificate file as a person or a test puts it down: PEM text or DER bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors.h"

namespace kairon {

inline constexpr std::size_t MAX_CERTIFICATE_FILE_BYTES = 64 * 1024;

// The DER bytes of the first certificate of a PEM file, or the bytes themselves when they are
// not PEM. Fails on an empty or oversized file and on a PEM file without a readable certificate.
Expected<std::string> certificate_der_from_file(std::string_view bytes);

// Standard Base64 with padding; white space is skipped, anything else fails.
Expected<std::string> base64_decode(std::string_view text);

}  // namespace kairon
