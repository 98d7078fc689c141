// A minimal PNG encoder for screenshots: 8-bit RGB, no filtering, stored (uncompressed)
// deflate blocks. The files are large but need no compression library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);
std::uint32_t adler32(std::string_view bytes, std::uint32_t adler = 1);

// `rgb` holds width × height pixels of three bytes each, row by row from the top. Throws
// std::invalid_argument when the sizes do not match or are zero.
std::string encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

}  // namespace e2e
