#include "certificate_failure.h"

namespace kairon {

CertificateVerdict judge_certificate_faults(std::uint32_t faults) {
    if (faults & certificate_fault::REVOKED) return CertificateVerdict::refuse_revoked;
    // Any other fault beside it, or none named at all, is a refusal of its own.
    if (faults == certificate_fault::REVOCATION_UNKNOWN) return CertificateVerdict::retry_without_revocation_check;
    return CertificateVerdict::refuse;
}

}  // namespace kairon
