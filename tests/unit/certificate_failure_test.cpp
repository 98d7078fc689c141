#include "core/certificate_failure.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kairon {
namespace {

using namespace certificate_fault;

TEST(CertificateFaults, OnlyAnUnreachableRevocationServerAloneLetsTheRequestGoOn) {
    struct Case {
        std::uint32_t faults;
        CertificateVerdict verdict;
    };
    const Case cases[] = {
        {REVOCATION_UNKNOWN, CertificateVerdict::retry_without_revocation_check},
        {REVOKED, CertificateVerdict::refuse_revoked},
        {REVOKED | REVOCATION_UNKNOWN, CertificateVerdict::refuse_revoked},
        {REVOKED | UNKNOWN_ROOT, CertificateVerdict::refuse_revoked},
        {REVOCATION_UNKNOWN | UNKNOWN_ROOT, CertificateVerdict::refuse},
        {REVOCATION_UNKNOWN | WRONG_NAME, CertificateVerdict::refuse},
        {REVOCATION_UNKNOWN | OUT_OF_DATE, CertificateVerdict::refuse},
        {REVOCATION_UNKNOWN | WRONG_USAGE, CertificateVerdict::refuse},
        {REVOCATION_UNKNOWN | INVALID_CERTIFICATE, CertificateVerdict::refuse},
        {REVOCATION_UNKNOWN | CHANNEL_ERROR, CertificateVerdict::refuse},
        {REVOCATION_UNKNOWN | 0x00000100, CertificateVerdict::refuse},  // a fault this program does not know
        {UNKNOWN_ROOT, CertificateVerdict::refuse},
        {0, CertificateVerdict::refuse},  // a refusal that names no fault
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_certificate_faults(c.faults), c.verdict) << std::hex << c.faults;
    }
}

}  // namespace
}  // namespace kairon
