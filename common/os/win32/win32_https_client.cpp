/*
 * Downloads a text over HTTPS with WinHTTP and picks the server and client for the holiday file.
 * WinHttpsClient::get opens a session and hands it to a Transfer, whose run() loops over fetch():
 * one GET that ends in a body, a redirect to follow, or a request to try again without the
 * revocation check. One deadline and one cancel flag span all these attempts, and both are looked
 * at between the blocking calls. For a loopback server with a test root configured, the
 * certificate chain is verified here through crypt32 after the request is sent and before the
 * answer is read.
 */
#include "win32_https_client.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <variant>

#include "core/certificate_failure.h"
#include "core/certificate_file.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/url.h"
#include "system_library.h"
#include "win32_registry.h"
#include "win32_util.h"

namespace kairon {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Text = Expected<std::string>;

// Function pointers typed from the SDK's declarations, so a wrong signature fails to compile while
// the DLL itself is looked up at run time. A new entry needs three edits: the member, its lookup
// in winhttp() and its test in loaded().
struct WinHttpApi {
    decltype(&::WinHttpOpen) open = nullptr;
    decltype(&::WinHttpConnect) connect = nullptr;
    decltype(&::WinHttpOpenRequest) open_request = nullptr;
    decltype(&::WinHttpSetOption) set_option = nullptr;
    decltype(&::WinHttpSetStatusCallback) set_status_callback = nullptr;
    decltype(&::WinHttpQueryOption) query_option = nullptr;
    decltype(&::WinHttpSetTimeouts) set_timeouts = nullptr;
    decltype(&::WinHttpSendRequest) send_request = nullptr;
    decltype(&::WinHttpReceiveResponse) receive_response = nullptr;
    decltype(&::WinHttpQueryHeaders) query_headers = nullptr;
    decltype(&::WinHttpQueryDataAvailable) query_data_available = nullptr;
    decltype(&::WinHttpReadData) read_data = nullptr;
    decltype(&::WinHttpCloseHandle) close_handle = nullptr;

    // A single null pointer makes the whole table unusable. get() asks this before anything else,
    // so the code below it calls the pointers without testing them.
    bool loaded() const {
        return open && connect && open_request && set_option && set_status_callback && query_option && set_timeouts &&
               send_request && receive_response && query_headers && query_data_available && read_data && close_handle;
    }
};

// Loaded once for the life of the process, on whichever thread asks first.
const WinHttpApi& winhttp() {
    static const WinHttpApi api = [] {
        WinHttpApi loaded;
        const wchar_t* dll = L"winhttp.dll";
        loaded.open = system_function<decltype(loaded.open)>(dll, "WinHttpOpen");
        loaded.connect = system_function<decltype(loaded.connect)>(dll, "WinHttpConnect");
        loaded.open_request = system_function<decltype(loaded.open_request)>(dll, "WinHttpOpenRequest");
        loaded.set_option = system_function<decltype(loaded.set_option)>(dll, "WinHttpSetOption");
        loaded.set_status_callback =
            system_function<decltype(loaded.set_status_callback)>(dll, "WinHttpSetStatusCallback");
        loaded.query_option = system_function<decltype(loaded.query_option)>(dll, "WinHttpQueryOption");
        loaded.set_timeouts = system_function<decltype(loaded.set_timeouts)>(dll, "WinHttpSetTimeouts");
        loaded.send_request = system_function<decltype(loaded.send_request)>(dll, "WinHttpSendRequest");
        loaded.receive_response = system_function<decltype(loaded.receive_response)>(dll, "WinHttpReceiveResponse");
        loaded.query_headers = system_function<decltype(loaded.query_headers)>(dll, "WinHttpQueryHeaders");
        loaded.query_data_available =
            system_function<decltype(loaded.query_data_available)>(dll, "WinHttpQueryDataAvailable");
        loaded.read_data = system_function<decltype(loaded.read_data)>(dll, "WinHttpReadData");
        loaded.close_handle = system_function<decltype(loaded.close_handle)>(dll, "WinHttpCloseHandle");
        return loaded;
    }();
    return api;
}

// The certificate functions, needed only to check a chain against the test root. They are tested
// there and not in get(), so a system without them can still download from servers that the system
// verifies.
struct CryptApi {
    decltype(&::CertCreateCertificateContext) create_certificate = nullptr;
    decltype(&::CertFreeCertificateContext) free_certificate = nullptr;
    decltype(&::CertOpenStore) open_store = nullptr;
    decltype(&::CertCloseStore) close_store = nullptr;
    decltype(&::CertAddCertificateContextToStore) add_to_store = nullptr;
    decltype(&::CertGetCertificateChain) get_chain = nullptr;
    decltype(&::CertFreeCertificateChain) free_chain = nullptr;
    decltype(&::CertVerifyCertificateChainPolicy) verify_policy = nullptr;

    bool loaded() const {
        return create_certificate && free_certificate && open_store && close_store && add_to_store && get_chain &&
               free_chain && verify_policy;
    }
};

// The same once-only loading as winhttp(). The first call comes from chain_ends_in_test_root(), so
// an ordinary download never looks these functions up.
const CryptApi& crypt32() {
    static const CryptApi api = [] {
        CryptApi loaded;
        const wchar_t* dll = L"crypt32.dll";
        loaded.create_certificate =
            system_function<decltype(loaded.create_certificate)>(dll, "CertCreateCertificateContext");
        loaded.free_certificate = system_function<decltype(loaded.free_certificate)>(dll, "CertFreeCertificateContext");
        loaded.open_store = system_function<decltype(loaded.open_store)>(dll, "CertOpenStore");
        loaded.close_store = system_function<decltype(loaded.close_store)>(dll, "CertCloseStore");
        loaded.add_to_store = system_function<decltype(loaded.add_to_store)>(dll, "CertAddCertificateContextToStore");
        loaded.get_chain = system_function<decltype(loaded.get_chain)>(dll, "CertGetCertificateChain");
        loaded.free_chain = system_function<decltype(loaded.free_chain)>(dll, "CertFreeCertificateChain");
        loaded.verify_policy = system_function<decltype(loaded.verify_policy)>(dll, "CertVerifyCertificateChainPolicy");
        return loaded;
    }();
    return api;
}

// These wrappers exist because unique_any takes its closing function as a template argument, which
// must be known at compile time, while the loaded pointers are known only at run time.
void close_internet(HINTERNET handle) noexcept { winhttp().close_handle(handle); }
void free_certificate(PCCERT_CONTEXT certificate) noexcept { crypt32().free_certificate(certificate); }
// With flag 0 the store is closed without forcing: certificate contexts still held from it stay
// valid until they are freed themselves.
void close_store(HCERTSTORE store) noexcept { crypt32().close_store(store, 0); }
void free_chain(PCCERT_CHAIN_CONTEXT chain) noexcept { crypt32().free_chain(chain); }

using unique_internet = unique_any<HINTERNET, &close_internet>;
using unique_certificate = unique_any<PCCERT_CONTEXT, &free_certificate>;
using unique_store = unique_any<HCERTSTORE, &close_store>;
using unique_chain = unique_any<PCCERT_CHAIN_CONTEXT, &free_chain>;

constexpr const char* UNTRUSTED_TEXT = "the server's certificate is not trusted";

// Equal bits let the word WinHTTP reports go to judge_certificate_faults() without translation. If
// one constant changed, a fault would be judged as another, so the build stops instead.
static_assert(certificate_fault::REVOCATION_UNKNOWN == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED);
static_assert(certificate_fault::INVALID_CERTIFICATE == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT);
static_assert(certificate_fault::REVOKED == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED);
static_assert(certificate_fault::UNKNOWN_ROOT == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA);
static_assert(certificate_fault::WRONG_NAME == WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID);
static_assert(certificate_fault::OUT_OF_DATE == WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID);
static_assert(certificate_fault::WRONG_USAGE == WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE);
static_assert(certificate_fault::CHANNEL_ERROR == WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR);

// WinHTTP names the faults of a refused certificate only through this report, which it makes on
// the thread that sends the request; the context is the request's fault word.
void CALLBACK collect_certificate_faults(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length) {
    // Faults are added with OR, so several reports for one request add up in the same word. A
    // report with no context has no word to write to, and one shorter than a DWORD could not be
    // read whole.
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !information || length < sizeof(DWORD)) return;
    *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(information);
}

// The faults of a certificate refused by a failed send: those reported, or, where a WinHTTP
// names the fault by the error's code alone, that one. Nothing for another failure.
std::optional<std::uint32_t> certificate_faults(DWORD error, DWORD reported) {
    switch (error) {
        // The word may be 0 when no report came, as on the attempt without the revocation check,
        // which installs no callback. An optional holding 0 still means a refused certificate,
        // unlike nullopt.
        case ERROR_WINHTTP_SECURE_FAILURE: return reported;
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return reported | certificate_fault::REVOCATION_UNKNOWN;
        case ERROR_WINHTTP_SECURE_CERT_REVOKED: return reported | certificate_fault::REVOKED;
        default: return std::nullopt;
    }
}

// Server texts go into messages: printable ASCII only, and not too long.
std::string printable(std::string_view text) {
    std::string result;
    for (const char c : text.substr(0, 100)) result += (c >= 0x20 && c < 0x7F) ? c : '?';
    return result;
}

// The time left before the deadline, as WinHTTP takes a time-out: at least 1 ms.
DWORD capped(int limit_ms, SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    // With a limit of 5000 ms, 12000 ms left gives 5000, 300 ms left gives 300, and a deadline
    // passed 20 ms ago gives 1. The floor matters because WinHTTP reads 0 as no time-out at all.
    // The limit must be at least 1, since std::clamp needs ordered bounds.
    return static_cast<DWORD>(std::clamp<long long>(std::min<long long>(left, limit_ms), 1, limit_ms));
}

// One download from the first URL to the final body, redirects included. It borrows the session,
// limits, cancel flag and test root, so all of them must outlive it; get() uses it as a temporary
// for a single run().
class Transfer {
public:
    // The deadline starts here, not at each request, so redirects and the second attempt without
    // revocation check use up the same total time.
    Transfer(HINTERNET session, const HttpGetLimits& limits, const std::atomic<bool>& cancelled,
             const std::string& test_root_der)
        : session_(session),
          limits_(limits),
          cancelled_(cancelled),
          test_root_der_(test_root_der),
          deadline_(SteadyClock::now() + std::chrono::milliseconds(limits.total_timeout_ms)) {}

    // Follows redirects until a fetch yields a body or an error. Every new address passes through
    // parse_https_url() again at the top of the loop, so a redirect is held to the same rules as
    // the first URL.
    Text run(std::string url) {
        constexpr int max_redirects = 10;
        for (int redirects = 0;; ++redirects) {
            const Expected<HttpsUrl> target = parse_https_url(url);
            if (!target) return Text::failure(target.error());
            // The second attempt repeats the whole request on a new handle, with cancel flag and
            // deadline checked afresh. Since it passes false, send_failed() cannot answer
            // RevocationUnknown again.
            Step step = fetch(*target, true);
            // As Windows does by default: a revocation server out of reach stops nothing.
            if (std::holds_alternative<RevocationUnknown>(step)) step = fetch(*target, false);
            if (auto* location = std::get_if<Redirect>(&step)) {
                // The counter starts at 0, so ten redirects are followed and the eleventh fails:
                // at most eleven addresses are asked.
                if (redirects >= max_redirects) return Text::failure("too many redirects");
                Text next = resolve_redirect(*target, location->location);
                if (!next) return next;
                url = *next;
                continue;
            }
            // Only Text can be left here: a redirect went back to the loop, and the second fetch
            // never yields RevocationUnknown. Any new alternative in Step must be handled above,
            // or std::get throws.
            return std::move(std::get<Text>(step));
        }
    }

private:
    struct Redirect {
        std::string location;
    };
    // The certificate passed every check but revocation, which could not be made.
    struct RevocationUnknown {};
    using Step = std::variant<Text, Redirect, RevocationUnknown>;

    bool past_deadline() const { return SteadyClock::now() >= deadline_; }

    std::string timeout_text() const {
        // Tells the overall limit from the wait for a single answer by looking at the clock now.
        // The limits are in milliseconds and the division drops the rest, so 30000 reads "30
        // seconds" and 2500 reads "2 seconds".
        if (past_deadline())
            return "timed out: no complete answer within " + std::to_string(limits_.total_timeout_ms / 1000) + " seconds";
        return "timed out: the server did not answer within " + std::to_string(limits_.receive_timeout_ms / 1000) +
               " seconds";
    }

    // Turns an error code into the message for the user. Cases that break get the code added at
    // the end, as in "the server name could not be resolved (WinHTTP error 12007)"; cases that
    // return have a complete text already.
    std::string failure_text(DWORD code) const {
        std::string text;
        // Wine's WinHTTP passes some socket errors on as they are.
        constexpr DWORD socket_timed_out = 10060, socket_reset = 10054, socket_refused = 10061;
        switch (code) {
            case ERROR_WINHTTP_TIMEOUT:
            case socket_timed_out: return timeout_text();
            case socket_reset: return "the connection to the server was broken (error 10054)";
            case socket_refused: return "cannot connect to the server (error 10061)";
            // A cancelled operation gives the same text as the cancel checks in fetch() and
            // read_body(), so it reads the same wherever it was noticed.
            case ERROR_WINHTTP_OPERATION_CANCELLED: return TRANSFER_CANCELLED_TEXT;
            case ERROR_WINHTTP_NAME_NOT_RESOLVED: text = "the server name could not be resolved"; break;
            case ERROR_WINHTTP_CANNOT_CONNECT: text = "cannot connect to the server"; break;
            case ERROR_WINHTTP_CONNECTION_ERROR: text = "the connection to the server was broken"; break;
            case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: text = "the server's answer could not be read"; break;
            case ERROR_WINHTTP_SECURE_INVALID_CA: text = UNTRUSTED_TEXT; break;
            case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: text = "the server's certificate has expired or is not yet valid"; break;
            case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: text = "the server's certificate is for another name"; break;
            case ERROR_WINHTTP_SECURE_CERT_REVOKED: text = "the server's certificate has been revoked"; break;
            case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
                text = "the server's certificate could not be checked for revocation";
                break;
            case ERROR_WINHTTP_SECURE_FAILURE:
            case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            case ERROR_WINHTTP_SECURE_INVALID_CERT:
            case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
                text = "the secure connection to the server failed (its certificate may not be trusted)";
                break;
            default:
                // WinHTTP's own codes start at 12000; 12000 to 12199 are shown by number, and
                // anything else is looked up as a Windows error.
                if (code >= WINHTTP_ERROR_BASE && code < WINHTTP_ERROR_BASE + 200) return "WinHTTP error " + std::to_string(code);
                return windows_error_text(code);
        }
        return text + " (WinHTTP error " + std::to_string(code) + ")";
    }

    // Reads the thread's last error, so it must be called straight after the failing call. In a
    // return statement it runs before the handles on the stack are closed, which could overwrite
    // that error.
    Text failed() const { return Text::failure(failure_text(::GetLastError())); }

    bool is_cancelled() const { return cancelled_.load(); }

    // One GET for one address. The order is fixed: options must be set before the send, the
    // certificate exists only after it, and the pinned check must pass before the answer is
    // received.
    Step fetch(const HttpsUrl& target, bool check_revocation) {
        const WinHttpApi& api = winhttp();
        if (is_cancelled()) return Text::failure(TRANSFER_CANCELLED_TEXT);
        if (past_deadline()) return Text::failure(timeout_text());

        DWORD reported_faults = 0;  // outlives the request, whose sending reports into it
        // Opens a handle only; no traffic starts until the request is sent. The request is
        // declared after the connection and so is closed before it.
        unique_internet connection(
            api.connect(session_, to_wide(target.host).c_str(), static_cast<INTERNET_PORT>(target.port), 0));
        if (!connection) return failed();
        unique_internet request(api.open_request(connection.get(), L"GET", to_wide(target.path).c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        if (!request) return failed();
        // Both conditions are needed: a test root alone changes nothing for a server at another
        // address, which the system goes on verifying. Since this is worked out per fetch, a
        // redirect away from loopback drops the pinning.
        const bool pinned = !test_root_der_.empty() && is_loopback_address(target.host);
        if (!configure(request.get(), pinned, check_revocation)) return failed();
        if (!set_receive_timeout(request.get())) return Text::failure(timeout_text());
        // The last argument is the context that collect_certificate_faults() receives. The session
        // is synchronous, so the reports are in by the time this call returns and the word can be
        // read at once.
        if (!api.send_request(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                              reinterpret_cast<DWORD_PTR>(&reported_faults))) {
            return send_failed(::GetLastError(), reported_faults, check_revocation);
        }
        // The certificate is known only once the request has gone out; a plain GET without
        // cookies or credentials tells an untrusted server nothing, and its answer is not read.
        if (pinned && !chain_ends_in_test_root(request.get(), target.host)) return Text::failure(UNTRUSTED_TEXT);
        // The send may have blocked for a long time, so the cancel flag is read again and the
        // time-outs are cut to what is left before the next wait.
        if (is_cancelled()) return Text::failure(TRANSFER_CANCELLED_TEXT);
        if (!set_receive_timeout(request.get())) return Text::failure(timeout_text());
        if (!api.receive_response(request.get(), nullptr)) return failed();
        return answer(request.get());
    }

    // Redirects are left to run(), which checks each before it is taken; the server's certificate
    // is checked for revocation when asked; the test root's chain is checked by us.
    bool configure(HINTERNET request, bool pinned, bool check_revocation) {
        const WinHttpApi& api = winhttp();
        // Without this WinHTTP would follow redirects itself, and neither the limit on their
        // number nor the pinned check for each address would apply.
        DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
        if (!api.set_option(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) return false;
        // Revocation checking is off in WinHTTP unless enabled, so the second attempt simply
        // leaves this out.
        if (check_revocation) {
            DWORD enabled = WINHTTP_ENABLE_SSL_REVOCATION;
            if (!api.set_option(request, WINHTTP_OPTION_ENABLE_FEATURE, &enabled, sizeof enabled)) return false;
            // Without the report a refusal names no fault and simply fails.
            api.set_status_callback(request, collect_certificate_faults, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
        }
        if (pinned) {
            // The system does not know the test root; the chain is checked against it below.
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            if (!api.set_option(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) return false;
        }
        // Sending has no limit of its own and takes the smaller of two: with 10000 ms to connect
        // and 30000 ms to receive, it gets 10000.
        const int send_limit = std::min(limits_.connect_timeout_ms, limits_.receive_timeout_ms);
        // The order is resolve, connect, send, receive. Resolving a name may take the whole
        // remaining time; all four are cut to the time left before the deadline.
        return api.set_timeouts(request, static_cast<int>(capped(limits_.total_timeout_ms, deadline_)),
                                static_cast<int>(capped(limits_.connect_timeout_ms, deadline_)),
                                static_cast<int>(capped(send_limit, deadline_)),
                                static_cast<int>(capped(limits_.receive_timeout_ms, deadline_)));
    }

    Step send_failed(DWORD error, DWORD reported_faults, bool check_revocation) const {
        // A failure that has nothing to do with the certificate, such as a lost connection, skips
        // the judgement and is reported by its code.
        if (const auto faults = certificate_faults(error, reported_faults)) {
            switch (judge_certificate_faults(*faults)) {
                case CertificateVerdict::retry_without_revocation_check:
                    // The retry is offered only once. If the check was already off, the verdict
                    // falls through to a plain failure, which run() needs because it expects a
                    // Text or a Redirect from the second attempt.
                    if (check_revocation) return RevocationUnknown{};
                    break;
                case CertificateVerdict::refuse_revoked:
                    // The code is replaced on purpose: a general secure failure (12175) judged as
                    // revoked is reported with the text and number for a revoked certificate
                    // (12170).
                    return Text::failure(failure_text(ERROR_WINHTTP_SECURE_CERT_REVOKED));
                case CertificateVerdict::refuse: break;
            }
        }
        return Text::failure(failure_text(error));
    }

    // Sorts the answer by status: redirect, error or body. The body is read for 2xx only.
    Step answer(HINTERNET request) {
        const DWORD status = status_code(request);
        // The five codes that carry a new address. Other 3xx codes, such as 304, fall to the error
        // below.
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            const auto location = header(request, WINHTTP_QUERY_LOCATION);
            if (!location) return Text::failure("the server redirected without an address");
            return Redirect{*location};
        }
        // Also catches the 0 that status_code() gives when the status cannot be read.
        if (status < 200 || status > 299) {
            std::string text = "HTTP error " + std::to_string(status);
            if (const auto reason = header(request, WINHTTP_QUERY_STATUS_TEXT); reason && !reason->empty())
                text += ": " + printable(*reason);
            return Text::failure(text);
        }
        if (const auto length = header(request, WINHTTP_QUERY_CONTENT_LENGTH)) {
            // An early refusal before any of the body is read. More than 12 digits is refused
            // unparsed; up to 12 always fit 64 bits. The header may be absent or untrue, so
            // read_body() counts the real bytes as well.
            if (length->size() > 12 || std::strtoull(length->c_str(), nullptr, 10) > limits_.max_body_bytes)
                return Text::failure(BODY_TOO_LARGE_TEXT);
        }
        return read_body(request);
    }

    // Each wait is as long as the receive time-out allows, and never past the deadline. The
    // wait for the headers has a time-out of its own, which some WinHTTPs (Wine's) leave
    // unlimited otherwise.
    bool set_receive_timeout(HINTERNET request) {
        if (past_deadline()) return false;
        DWORD timeout = capped(limits_.receive_timeout_ms, deadline_);
        // Both options take the same value. It has to be set again before each wait, because the
        // time left shrinks.
        return winhttp().set_option(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout) &&
               winhttp().set_option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout, sizeof timeout);
    }

    // Only what has arrived is read each time, so that a server that trickles its bytes meets
    // the deadline between two reads.
    Text read_body(HINTERNET request) {
        std::string body;
        std::string chunk(64 * 1024, '\0');
        for (;;) {
            if (is_cancelled()) return Text::failure(TRANSFER_CANCELLED_TEXT);
            if (!set_receive_timeout(request)) return Text::failure(timeout_text());
            DWORD available = 0;
            if (!winhttp().query_data_available(request, &available)) return failed();
            // Zero bytes available means the answer has ended, so an empty body is a success.
            if (available == 0) return body;
            // Checked before reading, so the text never grows past the limit: with a limit of 1000
            // and 900 bytes held, 200 more are refused unread. Exactly 1000 is allowed.
            if (body.size() + available > limits_.max_body_bytes) return Text::failure(BODY_TOO_LARGE_TEXT);
            DWORD read = 0;
            // More may be waiting than the buffer holds. Of 100000 bytes, 65536 are read now and
            // the rest is reported by the next query.
            const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(chunk.size()));
            if (!winhttp().read_data(request, chunk.data(), wanted, &read)) return failed();
            if (read == 0) return body;
            if (body.size() + read > limits_.max_body_bytes) return Text::failure(BODY_TOO_LARGE_TEXT);
            body.append(chunk.data(), read);
        }
    }

    DWORD status_code(HINTERNET request) const {
        DWORD status = 0;
        DWORD size = sizeof status;
        // The number flag makes WinHTTP convert the status into a DWORD, so no text is parsed
        // here.
        if (!winhttp().query_headers(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return 0;
        }
        return status;
    }

    // Asks twice, first for the size and then for the text. Nothing is returned for an absent
    // header or one above 64 KB.
    std::optional<std::string> header(HINTERNET request, DWORD which) const {
        DWORD size = 0;
        winhttp().query_headers(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                                WINHTTP_NO_HEADER_INDEX);
        // The first call has no buffer and is meant to fail; this error alone says that the header
        // exists and that size holds the bytes needed, terminator included.
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > 64 * 1024) return std::nullopt;
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (!winhttp().query_headers(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                                     WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        // Sizes are in bytes, and on success the terminator is not counted. For "OK" the first
        // call asks for 6 bytes, the buffer gets 4 characters, the second call reports 4 bytes,
        // and 2 characters remain.
        value.resize(size / sizeof(wchar_t));
        return to_utf8(value);
    }

    // The server's chain must end in exactly the test root, with no fault but that the system
    // does not know the root, and must pass the SSL policy for the host's name.
    bool chain_ends_in_test_root(HINTERNET request, const std::string& host) const {
        const CryptApi& crypt = crypt32();
        if (!crypt.loaded()) return false;
        // The context fetched from the request belongs to the caller, so it is put in an owner
        // that frees it on every return below.
        unique_certificate server;
        DWORD size = sizeof(PCCERT_CONTEXT);
        if (!winhttp().query_option(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, server.put(), &size)) return false;
        unique_certificate root(crypt.create_certificate(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                         reinterpret_cast<const BYTE*>(test_root_der_.data()),
                                                         static_cast<DWORD>(test_root_der_.size())));
        // A store in memory, gone with this call, so nothing is installed on the system. It lets
        // the chain builder find the root when the server does not send it, but does not make the
        // root trusted.
        unique_store extra(crypt.open_store(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
        if (!root || !extra || !crypt.add_to_store(extra.get(), root.get(), CERT_STORE_ADD_ALWAYS, nullptr)) return false;

        CERT_CHAIN_PARA parameters{};
        parameters.cbSize = sizeof parameters;
        unique_chain chain;
        // Flags 0 ask for no revocation check, and the null time means now. Success says only that
        // a chain was built, not that it is good; the checks below decide that.
        if (!crypt.get_chain(nullptr, server.get(), nullptr, extra.get(), &parameters, 0, nullptr, chain.put())) return false;
        if (chain.get()->cChain < 1) return false;
        const CERT_SIMPLE_CHAIN* simple = chain.get()->rgpChain[0];
        if (simple->cElement < 1) return false;
        // A chain runs from the server's certificate at index 0 up to its root, so the last
        // element is the top. The count was checked first, as 0 would wrap the index.
        const CERT_CONTEXT* top = simple->rgpElement[simple->cElement - 1]->pCertContext;
        // The whole encoded certificate is compared, so another root with the same name does not
        // match. Sizes come first, which keeps memcmp inside both buffers.
        if (top->cbCertEncoded != test_root_der_.size() ||
            std::memcmp(top->pbCertEncoded, test_root_der_.data(), test_root_der_.size()) != 0) {
            return false;
        }
        constexpr DWORD tolerated =
            CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
        // Tolerated bits are masked out and whatever remains refuses the chain. An untrusted root
        // alone (0x20) leaves 0 and passes; with an expired certificate (0x1) as well, 1 remains
        // and it fails.
        if ((chain.get()->TrustStatus.dwErrorStatus & ~tolerated) != 0) return false;

        std::wstring name = to_wide(host);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        // The unknown root is excused here and in the policy flags below, since the system never
        // learns of the test root. Name, dates and usage are still judged.
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        // Only a pointer is stored, so the name must live until verify_policy() has returned.
        ssl.pwszServerName = name.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS result{};
        result.cbSize = sizeof result;
        // The return value says whether the policy could be evaluated, and dwError holds its
        // verdict. Testing the first alone would accept a certificate for the wrong name.
        return crypt.verify_policy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &result) && result.dwError == 0;
    }

    HINTERNET session_;
    const HttpGetLimits& limits_;
    const std::atomic<bool>& cancelled_;
    const std::string& test_root_der_;
    SteadyClock::time_point deadline_;
};

// One read with the limit: a pipe, a device or a file that grows meanwhile must not stall the
// start or fill memory.
Text read_test_root(const std::string& file) {
    // The path is UTF-8 text from the registry. A read error is passed on as it is, and the bytes,
    // PEM or DER, come back as DER, the form chain_ends_in_test_root() compares.
    const Expected<FileContent> content = read_regular_file(path_from_utf8(file), MAX_CERTIFICATE_FILE_BYTES);
    if (!content) return Text::failure(content.error());
    return certificate_der_from_file(content->bytes);
}

}  // namespace

WinHttpsClient::WinHttpsClient(std::string loopback_test_root_der) : test_root_der_(std::move(loopback_test_root_der)) {}

Expected<std::string> WinHttpsClient::get(const std::string& url, const HttpGetLimits& limits,
                                          const std::atomic<bool>& cancelled) {
    const WinHttpApi& api = winhttp();
    if (!api.loaded()) return Text::failure("WinHTTP is not available on this system");
    if (cancelled.load()) return Text::failure(TRANSFER_CANCELLED_TEXT);
    // The system's proxy settings, as Windows 8.1 and later have them; older systems know only
    // WinHTTP's own default.
    unique_internet session(api.open(L"Kairon/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
    // The second attempt is made for any failure of the first, and the error reported below is
    // that of the second. The last argument, 0, makes the session synchronous in both.
    if (!session) {
        session.reset(api.open(L"Kairon/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return Text::failure("WinHTTP error " + std::to_string(::GetLastError()));
    // The session is closed only after run() has returned, and by then fetch() has closed every
    // handle made from it.
    return Transfer(session.get(), limits, cancelled, test_root_der_).run(url);
}

HolidayDownloadSource holiday_download_source(Console& console) {
    // In protected mode the test settings are the administrator's, never the child's HKCU.
    const bool machine = protected_mode_installed();
    // Both settings go through this one choice, so host and test root come from the same hive.
    const auto setting = [machine](const char* value_name) {
        return machine ? read_machine_registry_string(HOLIDAY_SOURCE_REGISTRY_KEY, value_name)
                       : read_registry_string(HOLIDAY_SOURCE_REGISTRY_KEY, value_name);
    };
    const auto host = setting(HOLIDAY_HOST_REGISTRY_VALUE);
    if (!host) return {make_holiday_csv_urls(), std::make_shared<WinHttpsClient>()};
    // A refused host also leaves the test root unread: the client made below has none, and the
    // usual addresses are used.
    if (!is_loopback_server_setting(*host)) {
        console.print_line("Ignoring the registry value HolidayCsvHost '" + printable(*host) +
                           "': only a loopback address such as 127.0.0.1:8443 or [::1]:8443 is accepted");
        return {make_holiday_csv_urls(), std::make_shared<WinHttpsClient>()};
    }
    std::string test_root;
    if (const auto file = setting(HOLIDAY_TEST_ROOT_REGISTRY_VALUE)) {
        Expected<std::string> der = read_test_root(*file);
        if (der) {
            test_root = std::move(*der);
        } else {
            // An unreadable root does not undo the host setting. The loopback server is still
            // used, but with an empty root, so its certificate must satisfy the system's own
            // check.
            console.print_line("Ignoring the registry value HolidayCsvTestRoot: " + der.error());
        }
    }
    return {make_holiday_csv_urls(*host), std::make_shared<WinHttpsClient>(std::move(test_root))};
}

}  // namespace kairon
