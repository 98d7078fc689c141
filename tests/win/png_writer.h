// A minimal PNG encoder for test screenshots: 8-bit RGB, no compression (stored deflate blocks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kairon::test {

std::uint32_t crc32(std::span<const std::uint8_t> bytes);
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

// `rgb` holds width × height pixels, three bytes each, rows from the top.
std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgb);
bool write_png(const std::filesystem::path& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace kairon::test
