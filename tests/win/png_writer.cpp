/*
 * Builds a PNG file in memory and writes it out. encode_png puts a filter byte before each row,
 * wraps the rows in an uncompressed zlib stream and frames the parts as chunks. Two checksums are
 * involved: Adler-32 closes the zlib stream and covers the raw rows, while CRC-32 closes each
 * chunk.
 */
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace kairon::test {
namespace {

// Highest byte first, as PNG and the zlib trailer need: 0x01020304 is appended as 01 02 03 04.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Length, type, data, and the CRC over type and data.
void append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, without type or CRC.
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    // Four characters only, leaving out the terminating zero of the literal.
    std::vector<std::uint8_t> checked(type, type + 4);
    checked.insert(checked.end(), data.begin(), data.end());
    out.insert(out.end(), checked.begin(), checked.end());
    append_u32(out, crc32(checked));
}

// A zlib stream of stored deflate blocks, each at most 65535 bytes.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t offset = 0;
    // Runs at least once, so empty input still gets the final block that the stream must have.
    // 70000 bytes become blocks of 65535 and 4465.
    do {
        std::size_t length = std::min<std::size_t>(raw.size() - offset, 65535);
        bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        // Unlike the checksums, the length goes low byte first, followed by its complement: 4465
        // is 0x1171 and gives 71 11 8E EE.
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    append_u32(out, adler32(raw));
    return out;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // Built once, on the first call. Each entry is the CRC step for one byte value, worked out bit
    // by bit with the reversed polynomial.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    // Starting from all ones makes leading zero bytes count. Empty input gives 0, and the four
    // letters IEND give 0xAE426082.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : bytes) {
        // Reducing at each byte keeps both sums below 65521, so they fit in 16 bits each. The
        // single byte 97 gives 98 in both, 0x00620062.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgb) {
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    append_u32(header, static_cast<std::uint32_t>(width));
    append_u32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    append_chunk(png, "IHDR", header);

    // Every row starts with its filter type, 0 (none).
    std::vector<std::uint8_t> raw;
    // Widened before multiplying, so a large width does not overflow int.
    const auto row_bytes = static_cast<std::size_t>(width) * 3;
    raw.reserve((row_bytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        // The caller must supply at least width × height × 3 bytes, since subspan does not check
        // its range. For a 2 × 2 image each row takes 6 bytes, and raw ends up with 14.
        auto row = rgb.subspan(static_cast<std::size_t>(y) * row_bytes, row_bytes);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    append_chunk(png, "IDAT", zlib_stored(raw));
    append_chunk(png, "IEND", {});
    return png;
}

bool write_png(const std::filesystem::path& path, int width, int height, std::span<const std::uint8_t> rgb) {
    std::vector<std::uint8_t> png = encode_png(width, height, rgb);
    // Binary mode keeps newline bytes in the data from being expanded. If the file cannot be
    // opened, the write does nothing and the result is false.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}

}  // namespace kairon::test
