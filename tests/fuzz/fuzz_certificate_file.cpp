// The root certificate file that a test names (PEM or DER), and the Base64 decoding under it,
// checked against an encoder: a certificate written as PEM reads back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/certificate_file.h"

namespace {

// Standard Base64 with padding, in lines of 64 characters as PEM files have them.
std::string base64_encode(std::string_view bytes) {
    static constexpr char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (at + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 2]);
        text += symbols[(group >> 18) & 63];
        text += symbols[(group >> 12) & 63];
        text += at + 1 < bytes.size() ? symbols[(group >> 6) & 63] : '=';
        text += at + 2 < bytes.size() ? symbols[group & 63] : '=';
        if (text.size() % 65 == 64) text += '\n';
    }
    return text;
}

void check_decodes_back(std::string_view bytes) {
    const kairon::Expected<std::string> decoded = kairon::base64_decode(base64_encode(bytes));
    if (!decoded || *decoded != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const Expected<std::string> der = certificate_der_from_file(input);
    if (der) {
        if (der->empty() || der->size() > input.size() || input.size() > MAX_CERTIFICATE_FILE_BYTES) std::abort();
        // Bytes that are not PEM are the certificate itself.
        if (input.find("-----BEGIN") == std::string_view::npos && *der != input) std::abort();
        const std::string pem = "-----BEGIN CERTIFICATE-----\n" + base64_encode(*der) + "\n-----END CERTIFICATE-----\n";
        const Expected<std::string> again = certificate_der_from_file(pem);
        if (pem.size() <= MAX_CERTIFICATE_FILE_BYTES && (!again || *again != *der)) std::abort();
    }

    check_decodes_back(input);
    if (const Expected<std::string> decoded = base64_decode(input)) check_decodes_back(*decoded);
    return 0;
}
