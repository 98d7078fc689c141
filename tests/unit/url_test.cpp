/*
 * These tests pin down how https addresses are parsed, formatted and followed through redirects,
 * and which hosts count as this machine. Parsing yields a normalised host, port and path that
 * formatting turns back into text, and a redirect is resolved against such a parsed base. The
 * loopback tests are deliberately strict: an address has one accepted spelling, and equivalents
 * that other parsers would understand are refused. Each table row is a case of its own, with the
 * input shown on failure.
 */
#include "core/url.h"

#include <gtest/gtest.h>

#include <string>

namespace kairon {
namespace {

TEST(HttpsUrl, ReadsHostPortAndPathAndWritesThemBack) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* path;
        const char* formatted;
    };
    // The rows show the normalisation: scheme and host become lower case, an empty path becomes a
    // slash, and the fragment is dropped while the query stays in the path. Port 443 is left out
    // when writing, other ports are kept. IPv6 brackets are removed from the host and put back by
    // the formatter. Text outside ASCII is percent-encoded from its UTF-8 bytes, so 祝 becomes
    // %E7%A5%9D.
    const Case cases[] = {
        {"https://www8.cao.go.jp/chosei/shukujitsu/syukujitsu.csv", "www8.cao.go.jp", 443,
         "/chosei/shukujitsu/syukujitsu.csv", "https://www8.cao.go.jp/chosei/shukujitsu/syukujitsu.csv"},
        {"HTTPS://WWW8.Cao.go.jp", "www8.cao.go.jp", 443, "/", "https://www8.cao.go.jp/"},
        {"https://127.0.0.1:8443/a?b=c#part", "127.0.0.1", 8443, "/a?b=c", "https://127.0.0.1:8443/a?b=c"},
        {"https://host?q", "host", 443, "/?q", "https://host/?q"},
        {"https://[::1]:9000/x", "::1", 9000, "/x", "https://[::1]:9000/x"},
        {"https://host/祝日.csv", "host", 443, "/%E7%A5%9D%E6%97%A5.csv", "https://host/%E7%A5%9D%E6%97%A5.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Expected<HttpsUrl> url = parse_https_url(c.text);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(format_https_url(*url), c.formatted);
    }
}

TEST(HttpsUrl, RefusesOtherSchemesUserNamesAndOddHostsOrPorts) {
    // Ports 0 and 65536 lie just outside the valid range, and a colon with no digits is refused
    // rather than read as the default. Spaces and line breaks in a path are refused, not encoded:
    // a CR LF would end the line of an HTTP request and begin another header.
    for (const char* text : {"http://www8.cao.go.jp/x", "ftp://host/", "https:/host", "https://", "https://:443/",
                             "https://user@host/", "https://host:0/", "https://host:65536/", "https://host:/",
                             "https://host:80a/", "https://ho st/", "https://host%2F/", "https://[::1/", "https://[zz]/",
                             "https://host/a b", "https://host/a\r\nX: y"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_https_url(text));
    }
}

TEST(Redirect, LeadsWhereABrowserWouldAndNeverFromHttpsToHttp) {
    // The explicit default port and the query are there to show that neither is carried into the
    // targets below.
    const HttpsUrl base = *parse_https_url("https://www8.cao.go.jp:443/chosei/shukujitsu/syukujitsu.csv?x=1");
    struct Case {
        const char* location;
        const char* target;  // null: refused
    };
    // A relative name replaces what follows the last slash of the base path, while a bare query
    // keeps the whole path and replaces only the old query. Two leading slashes keep just the
    // scheme. Blanks around the location are trimmed, and an empty location is refused rather than
    // taken as the base itself.
    const Case cases[] = {
        {"https://other.example/new.csv", "https://other.example/new.csv"},
        {"  https://other.example:8443/new.csv\t", "https://other.example:8443/new.csv"},
        {"//mirror.example/a.csv", "https://mirror.example/a.csv"},
        {"/moved/file.csv", "https://www8.cao.go.jp/moved/file.csv"},
        {"shukujitsu.csv", "https://www8.cao.go.jp/chosei/shukujitsu/shukujitsu.csv"},
        {"?y=2", "https://www8.cao.go.jp/chosei/shukujitsu/syukujitsu.csv?y=2"},
        {"http://www8.cao.go.jp/chosei/shukujitsu/syukujitsu.csv", nullptr},
        {"HTTP://mirror.example/a.csv", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"", nullptr},
        {"https://user@evil.example/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const Expected<std::string> target = resolve_redirect(base, c.location);
        if (c.target) {
            ASSERT_TRUE(target) << target.error();
            EXPECT_EQ(*target, c.target);
        } else {
            EXPECT_FALSE(target);
        }
    }
    // The downgrade has its own message, which names the refused target.
    EXPECT_EQ(resolve_redirect(base, "http://x/").error(), "redirect from https to http refused: http://x/");
}

TEST(Loopback, OnlyAddressesOfThisMachineWrittenAsNumbersCount) {
    for (const char* host : {"127.0.0.1", "127.255.0.9", "::1"}) {
        EXPECT_TRUE(is_loopback_address(host)) << host;
    }
    // 1270.0.0.1 would pass a plain comparison of the first three characters. Leading zeros are
    // refused because some parsers read them as octal.
    for (const char* host : {"localhost", "www8.cao.go.jp", "128.0.0.1", "10.0.0.1", "127.0.0", "127.0.0.1.",
                             "127.0.0.256", "127.0.0.1x", "127..0.1", "", "::2", "1270.0.0.1", "127.0.0.01",
                             "127.000.0.1", "0127.0.0.1"}) {
        EXPECT_FALSE(is_loopback_address(host)) << host;
    }
}

TEST(Loopback, TheServerSettingTakesOnlyTheOneSpellingOfALoopbackAddressAndPort) {
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"127.0.0.1:8443", true},
        {"[::1]:8443", true},
        {"127.0.0.1", true},
        {"[::1]", true},
        {"127.255.10.0:1", true},
        {"127.0.0.1:65535", true},
        {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},
        {"127.0.0.1:08443", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:+8443", false},
        {"127.0.0.1:8443:1", false},
        {"127.0.0.1:8443/x", false},
        {"127.0.0.01:8443", false},
        {"0x7f.0.0.1:8443", false},
        {"0177.0.0.1:8443", false},
        {"127.1:8443", false},
        {"2130706433:8443", false},
        {"127.0.0.1.:8443", false},
        {" 127.0.0.1:8443", false},
        {"localhost:8443", false},
        {"www8.cao.go.jp", false},
        {"10.0.0.1:8443", false},
        {"::1", false},
        {"::1:8443", false},
        {"[::1]8443", false},
        {"[0:0:0:0:0:0:0:1]:8443", false},
        {"[::0001]:8443", false},
        {"[::ffff:127.0.0.1]:8443", false},
        {"[127.0.0.1]:8443", false},
        {"user@127.0.0.1:8443", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_loopback_server_setting(c.value), c.accepted) << c.value;
}

}  // namespace
}  // namespace kairon
