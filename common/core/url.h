// The https addresses of the holiday download: reading them, and following a server's redirect.
#pragma once

#include <string>
#include <string_view>

#include "errors.h"

namespace kairon {

struct HttpsUrl {
    std::string host;  // a name or an IPv4 address, or an IPv6 address without its brackets
    int port = 443;
    std::string path = "/";  // with the query, without a fragment; always begins with "/"
};

// Only "https://host[:port][/path][?query][#fragment]"; no user name, no other scheme. Host
// names keep to letters, digits, "-" and ".", so that nothing odd reaches the network layer.
Expected<HttpsUrl> parse_https_url(std::string_view url);

// "https://host[:port]/path", the port left out when it is 443.
std::string format_https_url(const HttpsUrl& url);

// The address a redirect's Location header leads to from `base`: absolute, scheme-relative
// ("//host/path"), absolute-path or relative. Refused when it leads anywhere but https, which
// keeps a redirect from https to http from ever being followed.
Expected<std::string> resolve_redirect(const HttpsUrl& base, std::string_view location);

// 127.0.0.0/8 and ::1 written as addresses: servers on this machine, whatever the name service
// says. Only the plain spelling counts: four decimal parts without leading zeros, or "::1". A
// name ("localhost") does not count.
bool is_loopback_address(std::string_view host);

// Whether a test's server setting names a server on this machine, written exactly one way:
// "127.x.y.z" or "[::1]", each with an optional ":port" (1 to 65535, no leading zeros). Such a
// value can stand in for the Cabinet Office's host in the download addresses as it is.
bool is_loopback_server_setting(std::string_view value);

}  // namespace kairon
