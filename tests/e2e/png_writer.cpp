/*
 * Builds a PNG file in memory from rows of RGB bytes. encode_png checks the sizes and puts a
 * filter byte before each row, zlib_stored wraps the result in uncompressed blocks, and
 * append_chunk frames each part with its length and CRC. The CRC table, built on first use, is the
 * only state kept between calls.
 */
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace e2e {
namespace {

// A stored block gives its length in 16 bits, so longer data has to be split.
constexpr std::size_t max_stored_block = 65535;

std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Works from the lowest bit up with the reversed polynomial. Entry 128 shifts down to 1 in
        // seven steps, and the eighth makes it 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void append_big_endian(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 24) & 0xFF);
    out += static_cast<char>((value >> 16) & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    if (data.size() > 0x7FFFFFFFu) throw std::invalid_argument("PNG chunk too large");
    append_big_endian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_start = out.size();
    out += type;
    out += data;
    // The CRC covers type and data but not the length, hence the start noted after the length was
    // written.
    append_big_endian(out, crc32(std::string_view(out).substr(type_start)));
}

// A zlib stream of stored blocks: no compression, so the encoder stays a few lines long.
std::string zlib_stored(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() + raw.size() / max_stored_block * 5 + 16);
    out += static_cast<char>(0x78);  // deflate, 32 KiB window
    out += static_cast<char>(0x01);  // no preset dictionary; (0x78 << 8 | 0x01) % 31 == 0
    std::size_t position = 0;
    // The body runs at least once, so empty input still gets its final block. 70,000 bytes give
    // blocks of 65,535 and 4,465.
    do {
        const std::size_t length = std::min(max_stored_block, raw.size() - position);
        const bool final_block = position + length == raw.size();
        out += static_cast<char>(final_block ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>((length >> 8) & 0xFF);
        // The length is repeated with its bits inverted, low byte first, unlike the big-endian
        // checksum at the end.
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw.substr(position, length));
        position += length;
    } while (position < raw.size());
    append_big_endian(out, adler32(raw));
    return out;
}

}  // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
    static const auto table = make_crc_table();
    // Inverting here and on return lets an earlier result be passed in to continue over more
    // bytes.
    crc = ~crc;
    for (const char byte : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32(std::string_view bytes, std::uint32_t adler) {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    for (const char byte : bytes) {
        a = (a + static_cast<std::uint8_t>(byte)) % modulus;
        b = (b + a) % modulus;
    }
    return (b << 16) | a;
}

std::string encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        throw std::invalid_argument("PNG size out of range");
    }
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    // Dividing avoids a product that could overflow. At 2 × 3 pixels a row has 6 bytes: 18 fit, 19
    // leave a remainder and are refused.
    if (rgb.size() / row_bytes != height || rgb.size() % row_bytes != 0) {
        throw std::invalid_argument("pixel data does not match the PNG size");
    }

    std::string raw;
    raw.reserve((row_bytes + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // filter type None
        raw.append(reinterpret_cast<const char*>(rgb.data()) + y * row_bytes, row_bytes);
    }

    std::string header;
    append_big_endian(header, width);
    append_big_endian(header, height);
    header += static_cast<char>(8);  // bits per sample
    header += static_cast<char>(2);  // colour type: RGB
    header += static_cast<char>(0);  // compression: deflate
    header += static_cast<char>(0);  // filter method
    header += static_cast<char>(0);  // no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", zlib_stored(raw));
    append_chunk(png, "IEND", {});
    return png;
}

}  // namespace e2e
