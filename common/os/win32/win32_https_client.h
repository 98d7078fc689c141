// HTTPS GET requests through WinHTTP, the system's HTTP stack: its proxy settings, certificate
// store and TLS versions. winhttp.dll and crypt32.dll are loaded from the system directory only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/holiday_download.h"
#include "core/ports.h"

namespace kairon {

class WinHttpsClient final : public HttpsClient {
public:
    // `loopback_test_root_der`: a root certificate (DER) that is trusted besides the system's
    // store, and only for servers at a loopback address (127.0.0.0/8, ::1); empty for none. A
    // server anywhere else is verified by the system alone, whatever this holds.
    explicit WinHttpsClient(std::string loopback_test_root_der = {});

    Expected<std::string> get(const std::string& url, const HttpGetLimits& limits,
                              const std::atomic<bool>& cancelled) override;

private:
    std::string test_root_der_;
};

// Where the programs fetch the holiday file from. HKCU\Software\OvixApp may name a server on
// this machine instead ("HolidayCsvHost": "127.x.y.z" or "[::1]", with an optional ":port"), and
// a root certificate file to trust for it ("HolidayCsvTestRoot", PEM or DER): so the tests point
// the programs at a server of their own without weakening the check of any other server. In
// protected mode both are read from HKLM\Software\OvixApp instead, never from HKCU.
struct HolidayDownloadSource {
    std::vector<std::string> urls;  // HOLIDAY_CSV_URLS
    std::shared_ptr<HttpsClient> client;
};

inline constexpr const char* HOLIDAY_SOURCE_REGISTRY_KEY = "Software\\OvixApp";
inline constexpr const char* HOLIDAY_HOST_REGISTRY_VALUE = "HolidayCsvHost";
inline constexpr const char* HOLIDAY_TEST_ROOT_REGISTRY_VALUE = "HolidayCsvTestRoot";

// A value that names anything else is ignored, with a diagnostic line on `console`.
HolidayDownloadSource holiday_download_source(Console& console);

}  // namespace kairon
