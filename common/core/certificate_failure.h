// What the holiday download does when the system refuses the server's certificate while it checks
// revocation. As Windows does by default, a revocation server that cannot be reached does not
// stop the download; a certificate known to be revoked does.
#pragma once

#include <cstdint>

namespace kairon {

// The faults that WinHTTP reports for a refused certificate, with the system's own values (its
// WINHTTP_CALLBACK_STATUS_FLAG_* constants).
namespace certificate_fault {
inline constexpr std::uint32_t REVOCATION_UNKNOWN = 0x00000001;  // the revocation check could not be made
inline constexpr std::uint32_t INVALID_CERTIFICATE = 0x00000002;
inline constexpr std::uint32_t REVOKED = 0x00000004;
inline constexpr std::uint32_t UNKNOWN_ROOT = 0x00000008;
inline constexpr std::uint32_t WRONG_NAME = 0x00000010;
inline constexpr std::uint32_t OUT_OF_DATE = 0x00000020;
inline constexpr std::uint32_t WRONG_USAGE = 0x00000040;
inline constexpr std::uint32_t CHANNEL_ERROR = 0x80000000;
}  // namespace certificate_fault

enum class CertificateVerdict {
    refuse,          // the request fails
    refuse_revoked,  // the request fails: a certificate of the chain has been revoked
    // Nothing is wrong but that the revocation status could not be learnt: the request is made
    // again without the revocation check, and the certificate is verified as usual.
    retry_without_revocation_check,
};

CertificateVerdict judge_certificate_faults(std::uint32_t faults);

}  // namespace kairon
