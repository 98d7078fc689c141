// Decoding of the Japanese legacy encodings, done by the operating system's own tables
// (defined in os/win32 for the programs and in os/posix for the native tests).
#pragma once

#include <string>
#include <string_view>

#include "errors.h"

namespace kairon {

enum class LegacyEncoding {
    windows_932,  // Windows code page 932 (Shift_JIS with the NEC and IBM extensions)
    shift_jis,    // plain Shift_JIS: JIS X 0201 and JIS X 0208 only
};

// The text in UTF-8, or why the bytes are not valid in that encoding.
Expected<std::string> decode_legacy_code_page(std::string_view bytes, LegacyEncoding encoding);

}  // namespace kairon
