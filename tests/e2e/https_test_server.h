// A local HTTPS server that a test starts and stops itself (https_test_server.py, Python's
// http.server with ssl, on 127.0.0.1 only), with a throw-away test root made with openssl at
// start. Nothing is trusted on the host: the programs trust the test root only when a test
// points them at the server with HolidayServerSetting, and only for the loopback address.
//
// Runs under Wine only, where a Windows process can start a Linux program.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

enum class ServerCertificate {
    trusted,     // for 127.0.0.1, signed by the test root
    untrusted,   // for 127.0.0.1, signed by a root that nothing trusts
    wrong_name,  // signed by the test root, but for another name
};

struct Route {
    int status = 200;
    std::string reason{};                            // the status line's text; the usual one when empty
    std::string body{};                              // the bytes sent as they are
    std::optional<std::filesystem::path> body_file{};  // sent instead of `body`, read at each request
    std::map<std::string, std::string> headers{};
    bool no_content_length = false;  // the body ends with the connection
    int stall_seconds = 0;           // reads the request, then sends nothing for this long
    double delay_seconds = 0;        // waits this long before the answer
    double drip_interval = 0;        // seconds between the single bytes of the body
    bool drop = false;               // closes the connection without an answer
};

class LocalHttpsServer {
public:
    // Throws std::runtime_error when the server does not come up, with its log.
    explicit LocalHttpsServer(ServerCertificate certificate = ServerCertificate::trusted);
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    // The server reads them at every request; paths without a route answer 404.
    void set_routes(const std::map<std::string, Route>& routes);

    int port() const { return port_; }
    std::string host() const;                     // "127.0.0.1:port"
    std::string url(std::string_view path) const;  // "https://127.0.0.1:port" + path
    // The test root that signed the trusted certificate, as PEM.
    std::filesystem::path root_certificate() const;
    // The paths requested so far, in order.
    std::vector<std::string> requests() const;
    // What went wrong on the server's side, for failure messages.
    std::string log() const;

private:
    std::filesystem::path folder_;  // Windows path
    int port_ = 0;
};

// Whether the tests can start the server here (under Wine, with python3 and openssl).
bool local_https_server_available();

// Points the programs at `server` (HKCU\Software\OvixApp: HolidayCsvHost, HolidayCsvTestRoot)
// for the life of the object; the values are removed afterwards.
class HolidayServerSetting {
public:
    explicit HolidayServerSetting(const LocalHttpsServer& server);
    ~HolidayServerSetting();
    HolidayServerSetting(const HolidayServerSetting&) = delete;
    HolidayServerSetting& operator=(const HolidayServerSetting&) = delete;
};

// The first and second download addresses on the server.
inline constexpr std::string_view holiday_first_path = "/chosei/shukujitsu/syukujitsu.csv";
inline constexpr std::string_view holiday_second_path = "/chosei/shukujitsu/shukujitsu.csv";

}  // namespace e2e
