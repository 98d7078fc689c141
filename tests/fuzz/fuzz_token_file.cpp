// The manager's reading of the unlock token file.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include "core/unlock_token.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool accepted = token_file_accepts(bytes, "tok", 1'765'800'000.0);
    // Only a file that names the token can be accepted, and never one with a byte-order mark.
    if (accepted && (bytes.find("tok") == std::string_view::npos || bytes.starts_with("\xEF\xBB\xBF"))) std::abort();
    return 0;
}
