// The https addresses of the holiday download: the reader with its writing back, the test server
// setting, and the redirect resolver on a server's Location header. The input is an address, a
// line break, and the header's value; without a line break the whole input is both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url.h"

namespace {

using kairon::HttpsUrl;

bool same(const HttpsUrl& a, const HttpsUrl& b) { return a.host == b.host && a.port == b.port && a.path == b.path; }

// The host and the port, the port always written.
std::string authority(const HttpsUrl& url) {
    const bool ipv6 = url.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

// Whether a Location value may name a server of its own ("//host…" or "scheme:…"); any other
// value is relative to the address that answered.
bool may_name_a_server(std::string_view location) {
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    if (location.starts_with("//")) return true;
    const auto colon = location.find(':');
    return colon != std::string_view::npos && colon < location.find_first_of("/?#");
}

// What the reader accepts comes back the same from what the writer makes of it, and holds
// nothing that the network layer could misread.
void check_address(const HttpsUrl& url) {
    if (url.host.empty() || url.port < 1 || url.port > 65535 || !url.path.starts_with('/')) std::abort();
    for (const char c : url.host + url.path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '#') std::abort();
    }
    const kairon::Expected<HttpsUrl> again = kairon::parse_https_url(kairon::format_https_url(url));
    if (!again || !same(*again, url)) std::abort();
}

void check_server_setting(std::string_view value) {
    if (!kairon::is_loopback_server_setting(value)) return;
    const kairon::Expected<HttpsUrl> server = kairon::parse_https_url("https://" + std::string(value));
    if (!server || !kairon::is_loopback_address(server->host) || server->path != "/") std::abort();
    const std::string written = authority(*server);
    if (written != value && written != std::string(value) + ":443") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_break = input.find('\n');
    const std::string_view address = input.substr(0, line_break);
    const std::string_view location = line_break == std::string_view::npos ? input : input.substr(line_break + 1);

    const Expected<HttpsUrl> url = parse_https_url(address);
    if (url) check_address(*url);
    check_server_setting(address);

    const HttpsUrl base = url ? *url : *parse_https_url("https://www8.cao.go.jp/chosei/shukujitsu/syukujitsu.csv");
    const Expected<std::string> target = resolve_redirect(base, location);
    if (!target) return 0;
    const Expected<HttpsUrl> next = parse_https_url(*target);
    if (!next || format_https_url(*next) != *target) std::abort();
    check_address(*next);
    if (!may_name_a_server(location) && (next->host != base.host || next->port != base.port)) std::abort();
    return 0;
}
