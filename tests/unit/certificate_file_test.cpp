#include "core/certificate_file.h"

#include <gtest/gtest.h>

#include <string>

namespace kairon {
namespace {

TEST(Base64, DecodesPaddedTextAcrossLineBreaksAndRefusesTheRest) {
    EXPECT_EQ(*base64_decode("TWFu"), "Man");
    EXPECT_EQ(*base64_decode("TW\r\nE="), "Ma");
    EXPECT_EQ(*base64_decode("TQ=="), "M");
    EXPECT_EQ(*base64_decode(""), "");
    EXPECT_EQ(*base64_decode("3q2+7w=="), "\xDE\xAD\xBE\xEF");
    for (const char* text : {"TWF", "TQ=", "TQ==TWFu", "T*Fu", "TWFu=", "T==="}) {
        EXPECT_FALSE(base64_decode(text)) << text;
    }
}

TEST(CertificateFile, TakesTheFirstPemCertificateOrTheDerBytesAsTheyAre) {
    const std::string pem = "Bag Attributes\n-----BEGIN CERTIFICATE-----\nMIIB\nAAEC\n-----END CERTIFICATE-----\n"
                            "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(*certificate_der_from_file(pem), std::string("\x30\x82\x01\x00\x01\x02", 6));
    const std::string der("\x30\x82\x01\x0a\x00\xff", 6);
    EXPECT_EQ(*certificate_der_from_file(der), der);
}

TEST(CertificateFile, RefusesEmptyOversizedAndBrokenFiles) {
    EXPECT_FALSE(certificate_der_from_file(""));
    EXPECT_FALSE(certificate_der_from_file(std::string(MAX_CERTIFICATE_FILE_BYTES + 1, '\x30')));
    EXPECT_FALSE(certificate_der_from_file("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
    EXPECT_FALSE(certificate_der_from_file("-----BEGIN CERTIFICATE-----\nAAAA\n"));
    EXPECT_FALSE(certificate_der_from_file("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"));
    EXPECT_FALSE(certificate_der_from_file("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"));
}

}  // namespace
}  // namespace kairon
