/*
 * Runs a Linux Python server from a Windows test process under Wine and talks to it through files
 * in one temporary folder. The constructor starts the process and blocks until the file `port`
 * appears; the routes go in as JSON, and the request and error logs are read back as text. The
 * destructor asks for the stop with another file and then deletes the folder. HolidayServerSetting
 * passes the running server's host and root certificate to the programs through the registry, so
 * the server has to outlive it.
 */
#include "https_test_server.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "driver.h"
#include "os/win32/win32_https_client.h"
#include "os/win32/win32_registry.h"

namespace e2e {
namespace {

// Wine gives a Windows path's place in the Linux file system; Windows has no such function.
std::optional<std::string> unix_path(const std::filesystem::path& windows_path) {
    using Function = char*(CDECL*)(LPCWSTR);
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return std::nullopt;
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // types.
    const auto convert = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel32, "wine_get_unix_file_name")));
    if (!convert) return std::nullopt;
    char* converted = convert(windows_path.c_str());
    if (!converted) return std::nullopt;
    // Copied first, because the converted text is a heap block that the next line frees.
    std::string result(converted);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return result;
}

// The Linux programs named by CMake, as Wine starts them: through drive Z:, the root.
std::wstring windows_form(const std::wstring& linux_path) {
    std::wstring path = L"Z:" + linux_path;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

// Bodies may hold any bytes, while a JSON string must be valid UTF-8, so they travel as base64.
std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for texts shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts stop bytes from 0x80 up from being sign-extended over their neighbours. "Man"
        // gives 0x4D616E, split into 19, 22, 5 and 46: "TWFu".
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        text += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    // One or two bytes may remain, padded with zero bits and "=": "M" gives "TQ==" and "Ma" gives
    // "TWE=".
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        text += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return text;
}

// A log that does not exist yet reads as empty, so it can be asked for at any time, even while a
// start failure is being reported.
std::string read_or_empty(const std::filesystem::path& path) {
    try {
        return read_file(path);
    } catch (const std::exception&) {
        return {};
    }
}

const char* chain_name(ServerCertificate certificate) {
    switch (certificate) {
        case ServerCertificate::trusted: return "trusted";
        case ServerCertificate::untrusted: return "untrusted";
        case ServerCertificate::wrong_name: return "wrong_name";
    }
    return "trusted";
}

}  // namespace

bool local_https_server_available() {
    return !env(L"KAIRON_PYTHON").empty() && !env(L"KAIRON_HTTPS_SERVER_SCRIPT").empty() &&
           unix_path(std::filesystem::path(L"C:\\")).has_value();
}

LocalHttpsServer::LocalHttpsServer(ServerCertificate certificate) : folder_(make_temp_dir(L"kairon-https-")) {
    const auto folder = unix_path(folder_);
    if (!folder || !local_https_server_available()) throw std::runtime_error("the test server needs Wine, python3 and openssl");
    const std::wstring python = windows_form(env(L"KAIRON_PYTHON"));
    // The script and the folder stay Linux paths because Python reads them; CreateProcessW needs
    // the Windows form of the program alone. It may also write to the command line, so this string
    // is not const.
    std::wstring command_line = L"\"" + python + L"\" " + env(L"KAIRON_HTTPS_SERVER_SCRIPT") + L" --dir " +
                                widen(*folder) + L" --chain " + widen(chain_name(certificate)) + L" --max-seconds 900";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(python.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        throw std::runtime_error("cannot start " + narrow(python) + ": error " + std::to_string(::GetLastError()));
    }
    // Wine hands a Linux program no handles worth keeping; the server is stopped through its folder.
    if (process.hThread) ::CloseHandle(process.hThread);
    if (process.hProcess) ::CloseHandle(process.hProcess);

    // Making the certificates takes a moment.
    if (!poll_until([&] { return std::filesystem::exists(folder_ / L"port"); }, 60s)) {
        throw std::runtime_error("the test server did not start:\n" + log());
    }
    port_ = std::stoi(read_file(folder_ / L"port"));
}

LocalHttpsServer::~LocalHttpsServer() {
    try {
        // The file's existence is the signal. Waiting for the answer keeps the folder from being
        // deleted under a server still using it, but after 10 seconds it is deleted anyway.
        write_file(folder_ / L"stop", "");
        poll_until([&] { return std::filesystem::exists(folder_ / L"stopped"); }, 10s);
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Replaces the whole table: a path missing from `routes` loses its earlier route.
void LocalHttpsServer::set_routes(const std::map<std::string, Route>& routes) {
    // Made an object explicitly, so that an empty map is written as {} and not as null.
    nlohmann::json table = nlohmann::json::object();
    for (const auto& [path, route] : routes) {
        nlohmann::json entry = {{"status", route.status}, {"body_b64", base64(route.body)}};
        if (!route.reason.empty()) entry["reason"] = route.reason;
        if (route.body_file) {
            // The server opens this file itself and needs its Linux path. A failure here throws
            // before anything is written, so the previous routes stay in force.
            const auto file = unix_path(*route.body_file);
            if (!file) throw std::runtime_error("no Linux path for " + narrow(route.body_file->native()));
            entry["body_file"] = *file;
        }
        if (!route.headers.empty()) entry["headers"] = route.headers;
        if (route.no_content_length) entry["no_content_length"] = true;
        if (route.stall_seconds > 0) entry["stall_seconds"] = route.stall_seconds;
        if (route.delay_seconds > 0) entry["delay_seconds"] = route.delay_seconds;
        if (route.drip_interval > 0) entry["drip_interval"] = route.drip_interval;
        if (route.drop) entry["drop"] = true;
        table[path] = entry;
    }
    // Replaced in one step: the server may be reading it.
    write_file(folder_ / L"routes.json.new", table.dump());
    if (!::MoveFileExW((folder_ / L"routes.json.new").c_str(), (folder_ / L"routes.json").c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
        throw std::runtime_error("cannot write the routes");
    }
}

std::string LocalHttpsServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LocalHttpsServer::url(std::string_view path) const { return "https://" + host() + std::string(path); }

// Lies in the server's folder, so the path is good only while this object lives.
std::filesystem::path LocalHttpsServer::root_certificate() const { return folder_ / L"certs" / L"root.pem"; }

std::vector<std::string> LocalHttpsServer::requests() const {
    std::vector<std::string> paths;
    const std::string text = read_or_empty(folder_ / L"requests.log");
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // Without a final newline `end` is npos, and substr cuts the huge length down to the rest
        // of the text.
        const std::string line = text.substr(start, end - start);
        // Searching backwards from position 0 tests for a prefix; lines that do not begin with
        // "GET " are skipped.
        if (line.rfind("GET ", 0) == 0) paths.push_back(line.substr(4));
        // Going on would make npos + 1 wrap to 0 and read the log from the start again, forever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return paths;
}

std::string LocalHttpsServer::log() const { return read_or_empty(folder_ / L"server.log"); }

HolidayServerSetting::HolidayServerSetting(const LocalHttpsServer& server) {
    using namespace kairon;
    if (auto error = write_registry_string(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_HOST_REGISTRY_VALUE, server.host()))
        throw std::runtime_error(*error);
    if (auto error = write_registry_string(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_TEST_ROOT_REGISTRY_VALUE,
                                           narrow(server.root_certificate().native()))) {
        // The destructor does not run when the constructor throws, so the host value written above
        // is taken back here.
        delete_registry_value(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_HOST_REGISTRY_VALUE);
        throw std::runtime_error(*error);
    }
}

// Deletes both values and does not restore what they held before.
HolidayServerSetting::~HolidayServerSetting() {
    using namespace kairon;
    delete_registry_value(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_HOST_REGISTRY_VALUE);
    delete_registry_value(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_TEST_ROOT_REGISTRY_VALUE);
}

}  // namespace e2e
