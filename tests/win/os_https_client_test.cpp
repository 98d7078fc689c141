// The WinHTTP client against a local HTTPS server that the test starts itself, with a test root
// that only the client under test is told about.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/certificate_file.h"
#include "core/paths.h"
#include "e2e/driver.h"
#include "e2e/https_test_server.h"
#include "os/win32/win32_https_client.h"
#include "os/win32/win32_registry.h"

namespace kairon {
namespace {

using e2e::LocalHttpsServer;
using e2e::Route;
using e2e::ServerCertificate;
using namespace std::chrono_literals;

// Turns the server's root certificate file into the DER bytes that WinHttpsClient takes. The
// function returns a value, so it cannot use ASSERT_TRUE; a failure is recorded and the caller
// goes on with an empty string.
std::string test_root_der(const LocalHttpsServer& server) {
    const Expected<std::string> der = certificate_der_from_file(e2e::read_file(server.root_certificate()));
    EXPECT_TRUE(der) << der.error();
    return der ? *der : std::string();
}

// One server with a trusted certificate serves the whole suite, and each test sets the routes it
// needs. Tests that need another certificate start a server of their own.
class HttpsClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves server_ null where the tools are missing. SetUp then skips each test, so the test
        // bodies may use server_ without checking it.
        if (!e2e::local_https_server_available()) return;
        server_ = new LocalHttpsServer(ServerCertificate::trusted);
    }
    static void TearDownTestSuite() {
        delete server_;
        // Cleared so that a repeated run in the same process does not take the deleted server for
        // a live one.
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "the local HTTPS server needs Wine, python3 and openssl";
    }

    // Makes a new client for every call, one that knows the test root, so nothing a client might
    // keep carries over between requests.
    Expected<std::string> get(const std::string& path, const HttpGetLimits& limits = HOLIDAY_DOWNLOAD_LIMITS) {
        WinHttpsClient client(test_root_der(*server_));
        return client.get(server_->url(path), limits, not_cancelled_);
    }

    static LocalHttpsServer* server_;
    // Stays false throughout; the test for cancelling uses a flag of its own.
    std::atomic<bool> not_cancelled_{false};
};

LocalHttpsServer* HttpsClientTest::server_ = nullptr;

TEST_F(HttpsClientTest, AnswersWithTheBodyOrTheHttpErrorAndItsStatusText) {
    const std::string csv = "2027/1/1,\x8c\xb3\x93\xfa\r\n";  // code page 932 bytes, as they are
    server_->set_routes({{"/ok.csv", {.body = csv}},
                         {"/gone", {.status = 404}},
                         {"/teapot", {.status = 418, .reason = "I'm a teapot\x01"}},
                         {"/empty", {.status = 204}}});
    const Expected<std::string> body = get("/ok.csv");
    ASSERT_TRUE(body) << body.error() << "\n" << server_->log();
    EXPECT_EQ(*body, csv);
    EXPECT_EQ(get("/gone").error(), "HTTP error 404: Not Found");
    // The control character in the server's reason text must come out as a question mark.
    EXPECT_EQ(get("/teapot").error(), "HTTP error 418: I'm a teapot?") << "server texts are kept printable";
    const Expected<std::string> empty = get("/empty");
    // An answer without a body is a success with empty text, not an error.
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "");
}

TEST_F(HttpsClientTest, FollowsRedirectsOnHttpsButNeverToHttp) {
    // The chain from /old tries both forms of address: "/moved/new.csv" replaces the whole path,
    // while "final.csv" is relative to /moved/ and so leads to /moved/final.csv.
    server_->set_routes({{"/old", {.status = 301, .headers = {{"Location", "/moved/new.csv"}}}},
                         {"/moved/new.csv", {.status = 302, .headers = {{"Location", "final.csv"}}}},
                         {"/moved/final.csv", {.body = "2027/1/1,x\n"}},
                         {"/to-http", {.status = 302, .headers = {{"Location", "http://127.0.0.1:" + std::to_string(server_->port()) + "/moved/final.csv"}}}},
                         {"/loop", {.status = 307, .headers = {{"Location", "/loop"}}}},
                         {"/nowhere", {.status = 302}}});
    const Expected<std::string> body = get("/old");
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, "2027/1/1,x\n");

    // Requests from the chain above are already counted, so only the difference matters: the one
    // request more is for /to-http itself.
    const auto before = server_->requests().size();
    const Expected<std::string> refused = get("/to-http");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("redirect from https to http refused: http://127.0.0.1:", 0), 0u) << refused.error();
    EXPECT_EQ(server_->requests().size(), before + 1) << "nothing asked after the refused redirect";

    EXPECT_EQ(get("/loop").error(), "too many redirects");
    EXPECT_EQ(get("/nowhere").error(), "the server redirected without an address");
}

TEST_F(HttpsClientTest, AServerThatSendsNothingTimesOutAfterTheReceiveTimeOut) {
    server_->set_routes({{"/silent", {.stall_seconds = 30}}});
    HttpGetLimits limits;
    // The server stays silent for 30 seconds, so an end after about 2 can only come from this
    // limit. The bounds below leave slack for timers and a slow machine while staying well under
    // 30 seconds.
    limits.receive_timeout_ms = 2000;
    const auto start = std::chrono::steady_clock::now();
    const Expected<std::string> body = get("/silent", limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "timed out: the server did not answer within 2 seconds");
    EXPECT_GE(elapsed, 1500ms);
    EXPECT_LT(elapsed, 15s) << "the receive time-out ends the wait, not the server";
}

TEST_F(HttpsClientTest, AServerThatTricklesIsCutOffAtTheLimitForTheWholeTransfer) {
    // Left alone, 200 bytes at 0.2 seconds each would take about 40 seconds. No single gap reaches
    // the receive time-out, so only the limit for the whole transfer can end it.
    server_->set_routes({{"/trickle", {.body = std::string(200, 'x'), .drip_interval = 0.2}}});
    HttpGetLimits limits;
    limits.receive_timeout_ms = 2000;  // each single byte comes well within it
    limits.total_timeout_ms = 3000;
    const auto start = std::chrono::steady_clock::now();
    const Expected<std::string> body = get("/trickle", limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "timed out: no complete answer within 3 seconds");
    EXPECT_GE(elapsed, 2500ms);
    EXPECT_LT(elapsed, 10s);
}

TEST_F(HttpsClientTest, ABodyOverTheLimitIsRefusedWithOrWithoutItsLengthAnnounced) {
    HttpGetLimits limits;
    // The limit itself is still allowed: 1000 bytes pass and 1001 are refused. Without an
    // announced length, the client can find out only by counting what arrives.
    limits.max_body_bytes = 1000;
    server_->set_routes({{"/at-limit", {.body = std::string(1000, 'a')}},
                         {"/over", {.body = std::string(1001, 'a')}},
                         {"/over-unannounced", {.body = std::string(5000, 'a'), .no_content_length = true}},
                         {"/huge-announced", {.body = std::string(4 * 1024 * 1024 + 1, 'a')}}});
    const Expected<std::string> at_limit = get("/at-limit", limits);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->size(), 1000u);
    EXPECT_EQ(get("/over", limits).error(), "the file is too large");
    EXPECT_EQ(get("/over-unannounced", limits).error(), "the file is too large");
    // Uses the default limits of the helper, not the small ones above. The body is 4194305 bytes,
    // one more than 4 MB.
    EXPECT_EQ(get("/huge-announced").error(), "the file is too large") << "4 MB for the holiday file";
}

TEST_F(HttpsClientTest, TheTestRootIsTrustedOnlyForALoopbackAddressAndOnlyByTheClientGivenIt) {
    server_->set_routes({{"/ok.csv", {.body = "2027/1/1,x\n"}}});
    // Without the test root, the system alone decides: it does not know the test root.
    WinHttpsClient plain;
    const Expected<std::string> plain_body = plain.get(server_->url("/ok.csv"), HOLIDAY_DOWNLOAD_LIMITS, not_cancelled_);
    ASSERT_FALSE(plain_body);
    // The exact wording depends on the system, so only the word that tells a certificate failure
    // from a connection failure is checked.
    EXPECT_NE(plain_body.error().find("certificate"), std::string::npos) << plain_body.error();

    // A name, even one that leads to this machine, is verified by the system alone.
    WinHttpsClient pinned(test_root_der(*server_));
    const Expected<std::string> by_name = pinned.get("https://localhost:" + std::to_string(server_->port()) + "/ok.csv",
                                                     HOLIDAY_DOWNLOAD_LIMITS, not_cancelled_);
    ASSERT_FALSE(by_name) << "the test root must not count for a host name";
    EXPECT_NE(by_name.error().find("certificate"), std::string::npos) << by_name.error();
    // The same client succeeds by address, so the refusal above is due to the host name and not to
    // the client or the server.
    EXPECT_TRUE(pinned.get(server_->url("/ok.csv"), HOLIDAY_DOWNLOAD_LIMITS, not_cancelled_));
}

TEST_F(HttpsClientTest, ACertificateFromAnotherRootOrForAnotherNameIsRefused) {
    // The two certificates fail for different reasons: one does not chain to the root, the other
    // does but names another host. A client that checked only one of these would accept the other.
    for (const ServerCertificate certificate : {ServerCertificate::untrusted, ServerCertificate::wrong_name}) {
        LocalHttpsServer other(certificate);
        other.set_routes({{"/ok.csv", {.body = "2027/1/1,x\n"}}});
        // Trusting this server's own test root, which did not sign an untrusted certificate,
        // and did sign the one for another name.
        WinHttpsClient client(test_root_der(other));
        const Expected<std::string> body = client.get(other.url("/ok.csv"), HOLIDAY_DOWNLOAD_LIMITS, not_cancelled_);
        ASSERT_FALSE(body) << "certificate " << static_cast<int>(certificate);
        EXPECT_NE(body.error().find("certificate"), std::string::npos) << body.error();
    }
}

TEST_F(HttpsClientTest, ABrokenConnectionOrACancelledTransferFails) {
    server_->set_routes({{"/drop", {.drop = true}}});
    const Expected<std::string> dropped = get("/drop");
    ASSERT_FALSE(dropped);
    // What a dropped connection is called depends on the system, so any text will do as long as
    // there is one.
    EXPECT_FALSE(dropped.error().empty());

    const auto before = server_->requests().size();
    // Set before the call, so the client must notice it before sending anything. The route would
    // drop the connection, so "cancelled" also cannot be mistaken for the result of a real
    // attempt.
    std::atomic<bool> cancelled{true};
    WinHttpsClient client(test_root_der(*server_));
    EXPECT_EQ(client.get(server_->url("/drop"), HOLIDAY_DOWNLOAD_LIMITS, cancelled).error(), "cancelled");
    EXPECT_EQ(server_->requests().size(), before);
}

class LineRecorder : public Console {
public:
    void print_line(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

TEST_F(HttpsClientTest, TheProgramsFetchFromTheCabinetOfficeUnlessTheRegistryNamesALoopbackServer) {
    LineRecorder console;
    const HolidayDownloadSource standard = holiday_download_source(console);
    EXPECT_EQ(standard.urls, make_holiday_csv_urls());
    {
        // Puts the server's address in the registry for as long as the object lives. The block
        // ends before the next check, which expects the standard addresses again.
        e2e::HolidayServerSetting setting(*server_);
        server_->set_routes({{std::string(e2e::holiday_first_path), {.body = "2027/1/1,x\n"}}});
        const HolidayDownloadSource local = holiday_download_source(console);
        EXPECT_EQ(local.urls, make_holiday_csv_urls(server_->host()));
        // Uses the client that came with the source, not one made here, so this also shows that it
        // was given the test root.
        const Expected<std::string> body = local.client->get(local.urls[0], HOLIDAY_DOWNLOAD_LIMITS, not_cancelled_);
        ASSERT_TRUE(body) << body.error();
        EXPECT_EQ(*body, "2027/1/1,x\n");
    }
    EXPECT_EQ(holiday_download_source(console).urls, make_holiday_csv_urls()) << "the setting is gone with the test";
    EXPECT_EQ(console.lines, std::vector<std::string>{});

    // Anything but a loopback address in its one spelling leaves the Cabinet Office's server in
    // place, and says so in one line.
    for (const std::string value : {"127.0.0.1:1/x", "www8.example.jp", "localhost:8443", "127.0.0.01:8443",
                                    "127.0.0.1:08443", "0x7f.0.0.1:8443", "::1:8443", "127.0.0.1\x01"}) {
        // The check below wants exactly one line for each value, so lines from the previous round
        // must not remain.
        console.lines.clear();
        ASSERT_FALSE(write_registry_string(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_HOST_REGISTRY_VALUE, value));
        EXPECT_EQ(holiday_download_source(console).urls, make_holiday_csv_urls()) << value;
        // Only the last value has a control character; the message shows it as a question mark,
        // and the other values appear unchanged.
        std::string shown = value;
        std::replace(shown.begin(), shown.end(), '\x01', '?');
        EXPECT_EQ(console.lines, std::vector<std::string>{"Ignoring the registry value HolidayCsvHost '" + shown +
                                                          "': only a loopback address such as 127.0.0.1:8443 or "
                                                          "[::1]:8443 is accepted"});
    }
    // The loop writes the value directly, without a setting object that would clear it, so it has
    // to be deleted here for later tests.
    delete_registry_value(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_HOST_REGISTRY_VALUE);
}

TEST_F(HttpsClientTest, ATestRootThatIsNoSmallRegularFileIsIgnoredAndSaysWhy) {
    server_->set_routes({{"/ok.csv", {.body = "2027/1/1,x\n"}}});
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kairon-test-root";
    std::filesystem::create_directories(folder);
    const std::filesystem::path oversized = folder / "padded.pem";
    {
        // The right root, behind more text than a certificate file may hold.
        std::ofstream file(oversized, std::ios::binary);
        // The padding alone reaches the maximum size, so the newline and the certificate after it
        // take the file over the limit. A reader that cut the text off at the limit would not see
        // the certificate either.
        file << std::string(MAX_CERTIFICATE_FILE_BYTES, '#') << "\n" << e2e::read_file(server_->root_certificate());
    }
    // The second case gives the folder itself as the root, which exists but is not a regular file.
    for (const std::filesystem::path& root : {oversized, folder}) {
        SCOPED_TRACE(root.string());
        e2e::HolidayServerSetting setting(*server_);
        // Written after the setting is made, so this path is the one in force. The host stays as
        // set, and the address check below confirms that a bad root does not undo it.
        ASSERT_FALSE(write_registry_string(HOLIDAY_SOURCE_REGISTRY_KEY, HOLIDAY_TEST_ROOT_REGISTRY_VALUE,
                                           path_to_utf8(root)));
        LineRecorder console;
        const HolidayDownloadSource source = holiday_download_source(console);
        EXPECT_EQ(source.urls, make_holiday_csv_urls(server_->host()));
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].rfind("Ignoring the registry value HolidayCsvTestRoot: ", 0), 0u) << console.lines[0];
        const Expected<std::string> body = source.client->get(server_->url("/ok.csv"), HOLIDAY_DOWNLOAD_LIMITS, not_cancelled_);
        // The message alone would not prove that the root was ignored; the refused connection
        // does.
        ASSERT_FALSE(body) << "trusted a root it did not read";
        EXPECT_NE(body.error().find("certificate"), std::string::npos) << body.error();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kairon
