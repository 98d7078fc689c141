// The monitor's holiday refresh against a local HTTPS server that each test starts itself.
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "holiday_download.h"
#include "holidays.h"
#include "https_test_server.h"
#include "monitor_fixture.h"

namespace e2e {
namespace {

// The tests find each window by its title together with the monitor's process id, so these strings
// have to stay equal to what the monitor shows.
const std::wstring prompt_title = L"祝日ファイル更新の確認";
const std::wstring progress_title = L"祝日ファイルのダウンロード";
const std::wstring done_title = L"祝日ファイル更新";
const std::wstring error_title = L"祝日ファイル更新エラー";
// Every date here lies in 2020, which makes the file out of date and leaves today out of it. Tests
// compare the file on disk with this string byte for byte to show that a declined, cancelled or
// failed refresh wrote nothing.
const std::string outdated_file = "国民の祝日・休日月日,国民の祝日・休日名称\r\n2020/1/1,元日\r\n2020/1/13,成人の日\r\n";
const std::string bom = "\xEF\xBB\xBF";

// A window that has just appeared may not have painted yet.
void save_when_painted(HWND window, const std::wstring& name) {
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(save_screenshot(window, screenshot_path(name))) << narrow(name);
}

// The parts go out without leading zeros, the form the CSV dates use: 5 March 2027 gives
// "2027/3/5", not "2027/03/05".
std::string today_slashed() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return std::to_string(now.wYear) + "/" + std::to_string(now.wMonth) + "/" + std::to_string(now.wDay);
}

// Each test makes its server, sets the routes and then starts the monitor through
// start_with_outdated_file. The helpers answer the boxes that follow, and the test compares the
// server's request list and the holiday file with what it expects.
class HolidayRefreshTest : public MonitorTest {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without these
        // tools reports a skip and not a failed wait.
        if (!local_https_server_available()) GTEST_SKIP() << "the local HTTPS server needs Wine, python3 and openssl";
    }

    std::filesystem::path holiday_file() const { return config_dir() / L"syukujitsu.csv"; }

    // Settings and an outdated holiday file, then the monitor, pointed at `server`.
    Process start_with_outdated_file(const LocalHttpsServer& server, const std::vector<kairon::RuleRecord>& rules = {},
                                     std::int64_t countdown_seconds = 15) {
        // Settings, holiday file and server address are all in place before the process starts, so
        // its first check already meets the outdated file and the local server.
        write_settings(rules, countdown_seconds, "lock");
        write_file(holiday_file(), outdated_file);
        // Stored in the fixture and not in a local, so that it lives on after this call. It also
        // outlives the server and the Process, which are locals of the test body.
        setting_.emplace(server);
        return start_monitor();
    }

    // The prompt, as a person sees it, answered with `button`.
    void answer_prompt(const Process& monitor, int button, const std::wstring& screenshot = L"") {
        const HWND prompt = wait_for_message_box(prompt_title, 20s, monitor.pid());
        // A failed ASSERT returns from this helper alone. The calling test carries on with its
        // next line, so it still needs its own check on the window it expects.
        ASSERT_NE(prompt, nullptr) << monitor.output();
        EXPECT_EQ(narrow(message_box_text(prompt)), kairon::holiday_refresh_prompt_text());
        // The picture has to come before the button press, which closes the box.
        if (!screenshot.empty()) save_when_painted(prompt, screenshot);
        press_message_box_button(prompt, button);
        EXPECT_TRUE(wait_for_window_gone(prompt, 5s));
    }

    // The error box's text after a "yes"; the box is closed.
    std::string error_after_yes(const Process& monitor, const std::wstring& screenshot = L"") {
        answer_prompt(monitor, IDYES);
        const HWND box = wait_for_message_box(error_title, 60s, monitor.pid());
        // ASSERT macros need a function that returns void, so this one records the failure and
        // returns an empty string, which the caller's comparison then reports as well.
        if (box == nullptr) {
            ADD_FAILURE() << "no error box\n" << monitor.output();
            return {};
        }
        if (!screenshot.empty()) save_when_painted(box, screenshot);
        // The text is read while the box is still open; after the press the handle no longer names
        // a window to read from.
        const std::string text = narrow(message_box_text(box));
        press_message_box_button(box, IDOK);
        return text;
    }

    // Empty until start_with_outdated_file fills it, because the setting needs a server and each
    // test makes its own.
    std::optional<HolidayServerSetting> setting_;
};

TEST_F(HolidayRefreshTest, YesFetchesTheSecondAddressAfterA404AndWritesTheCodePage932FileAsUtf8WithBom) {
    // The same file is the body the server sends and, further down, the input for the expected
    // result.
    const std::filesystem::path server_file = std::filesystem::path(env(L"KAIRON_SHARED_DATA_DIR")) / L"syukujitsu.csv";
    LocalHttpsServer server;
    // The 404 comes after a pause, so that the progress window can be seen.
    server.set_routes({{std::string(holiday_first_path), {.status = 404, .delay_seconds = 3}},
                       {std::string(holiday_second_path), {.body_file = server_file}}});
    Process monitor = start_with_outdated_file(server);
    answer_prompt(monitor, IDYES, L"ovix_holiday_prompt.png");

    // The window has to be found and photographed within the 3 seconds the first address holds
    // back its 404, while its label still names that address.
    const HWND progress = wait_for_window(progress_title, 10s, monitor.pid());
    ASSERT_NE(progress, nullptr) << monitor.output();
    EXPECT_NE(find_child_by_text(progress, L"接続先: " + widen(server.url(holiday_first_path))), nullptr);
    EXPECT_NE(find_child_by_text(progress, L"キャンセル"), nullptr);
    save_when_painted(progress, L"ovix_holiday_progress.png");

    const HWND done = wait_for_message_box(done_title, 30s, monitor.pid());
    ASSERT_NE(done, nullptr) << monitor.output() << server.log();
    EXPECT_EQ(message_box_text(done), L"祝日ファイルを更新しました。\n監視を継続します。");
    // The completion box must not appear on top of a progress window that is still open, so this
    // is checked before the box is answered.
    EXPECT_EQ(find_window(progress_title, monitor.pid()), nullptr) << "the progress window has closed";
    save_when_painted(done, L"ovix_holiday_done.png");
    press_message_box_button(done, IDOK);

    const std::string served = read_file(server_file);
    // The expected text comes from the program's own decoder, so this comparison alone would not
    // notice a decoder fault. The search for the literal 1955 line below does not depend on the
    // decoder.
    const kairon::Expected<std::string> decoded = kairon::decode_holiday_csv_bytes(served);
    ASSERT_TRUE(decoded) << decoded.error();
    const std::string written = read_file(holiday_file());
    EXPECT_EQ(written, bom + *decoded) << "UTF-8 with a byte-order mark";
    EXPECT_NE(written.find("1955/1/1,元日\r\n"), std::string::npos) << "the server's CR LF line breaks";
    // Comparing the whole list checks the order too: one request to the first address, then one to
    // the second, with no repeats.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{std::string(holiday_first_path), std::string(holiday_second_path)}));
    EXPECT_TRUE(monitor.running());
}

TEST_F(HolidayRefreshTest, TheRuleChecksGoOnWithTheNewHolidays) {
    LocalHttpsServer server;
    // The new file holds a heading and one holiday, today, so a rule for holidays changes from not
    // applying to applying as soon as the file is taken over.
    server.set_routes(
        {{std::string(holiday_first_path), {.body = "月日,名称\r\n" + today_slashed() + ",テストの日\r\n"}}});
    kairon::RuleRecord holidays_only = rule_from_now(3);
    // With all days cleared and the holiday entry alone set, the weekday on which the test runs
    // has no influence; the rule depends on the holiday file.
    holidays_only.days.fill(false);
    holidays_only.days[kairon::HOLIDAY_DAY_INDEX] = true;
    Process monitor = start_with_outdated_file(server, {holidays_only}, 30);
    answer_prompt(monitor, IDYES);
    // This has to be checked before the download is complete. Without it, a countdown that was
    // there from the start would satisfy the last line of the test.
    EXPECT_EQ(find_window(countdown_title, monitor.pid()), nullptr) << "today was no holiday before";

    const HWND done = wait_for_message_box(done_title, 30s, monitor.pid());
    ASSERT_NE(done, nullptr) << monitor.output() << server.log();
    press_message_box_button(done, IDOK);
    // Today is a holiday now: the next check opens the countdown.
    EXPECT_NE(wait_for_window(countdown_title, 15s, monitor.pid()), nullptr) << monitor.output();
}

TEST_F(HolidayRefreshTest, NoIsNeverAskedAgainInThatRun) {
    LocalHttpsServer server;
    Process monitor = start_with_outdated_file(server);
    answer_prompt(monitor, IDNO);
    // Two checks and more, each reading the still outdated file.
    EXPECT_EQ(wait_for_message_box(prompt_title, 12s, monitor.pid()), nullptr);
    // No routes are set, as a "no" must not lead to a request at all.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read_file(holiday_file()), outdated_file);
    EXPECT_TRUE(monitor.running());
}

TEST_F(HolidayRefreshTest, ASilentServerDoesNotStallARunningCountdown) {
    LocalHttpsServer server;
    // Each stall of 60 seconds is longer than the monitor's 15-second limit, so it is the monitor
    // that gives up and not the server that answers.
    server.set_routes({{std::string(holiday_first_path), {.stall_seconds = 60}},
                       {std::string(holiday_second_path), {.stall_seconds = 60}}});
    // Two time-outs take about 30 seconds. A countdown of 50 seconds leaves some 20 for finding
    // the windows and answering the prompt, so it is still running when the error box appears.
    Process monitor = start_with_outdated_file(server, {rule_from_now(3)}, 50);
    const HWND countdown = wait_for_window(countdown_title, 20s, monitor.pid());
    ASSERT_NE(countdown, nullptr) << monitor.output();
    answer_prompt(monitor, IDYES);

    // Watch the digits while both addresses time out, 15 seconds each.
    using Clock = std::chrono::steady_clock;
    std::optional<int> last_digits;
    Clock::time_point last_change = Clock::now();
    // Longest time between two changes of the digits. A time-out that blocked the window would
    // show up here as about 15 seconds, where a normal step is about one.
    Clock::duration longest_still = Clock::duration::zero();
    int changes = 0;
    HWND box = nullptr;
    poll_until(
        [&] {
            // A moment when no digits can be read is passed over and counts neither as a change
            // nor as a standstill.
            if (const auto digits = countdown_digits(countdown); digits && digits != last_digits) {
                // The first reading has nothing before it to compare with, so it only sets the
                // starting point.
                if (last_digits) {
                    EXPECT_LT(*digits, *last_digits) << "the digits only fall";
                    longest_still = std::max(longest_still, Clock::now() - last_change);
                    ++changes;
                }
                last_digits = digits;
                last_change = Clock::now();
            }
            // "#32770" is the window class of Windows dialogs and message boxes; asking for it
            // keeps another window with this title from ending the wait.
            box = find_window(error_title, monitor.pid(), L"#32770");
            return box != nullptr;
        },
        60s, 100ms);
    ASSERT_NE(box, nullptr) << monitor.output() << server.log();
    // A blocked event loop would hold the digits for a whole time-out, 15 seconds.
    EXPECT_GE(changes, 20) << "the countdown ran on for the whole transfer";
    EXPECT_LT(longest_still, 5s) << "no tick was held up";
    EXPECT_EQ(monitor.count_occurrences("Time skip detected"), 0u) << monitor.output();

    const std::string timeout = "timed out: the server did not answer within 15 seconds";
    EXPECT_EQ(narrow(message_box_text(box)), "祝日CSVのダウンロードまたは読み込みに失敗しました。\n\n" +
                                                 server.url(holiday_first_path) + "\n  " + timeout + "\n\n" +
                                                 server.url(holiday_second_path) + "\n  " + timeout);
    press_message_box_button(box, IDOK);
    EXPECT_EQ(read_file(holiday_file()), outdated_file);
}

TEST_F(HolidayRefreshTest, CancellingTheDownloadClosesItsWindowAndLeavesTheFile) {
    LocalHttpsServer server;
    // The first address stays silent, so the download is certain to be still waiting when the
    // cancel button is clicked.
    server.set_routes({{std::string(holiday_first_path), {.stall_seconds = 60}}});
    Process monitor = start_with_outdated_file(server);
    answer_prompt(monitor, IDYES);
    const HWND progress = wait_for_window(progress_title, 10s, monitor.pid());
    ASSERT_NE(progress, nullptr) << monitor.output();
    click(find_child_by_text(progress, L"キャンセル"));
    EXPECT_TRUE(wait_for_window_gone(progress, 5s));
    // Neither an error nor a completion follows, also once the abandoned wait has timed out,
    // and the second address is never asked (the first only if the request was out already).
    EXPECT_EQ(wait_for_window(error_title, 18s, monitor.pid(), L"#32770"), nullptr);
    EXPECT_EQ(find_window(done_title, monitor.pid(), L"#32770"), nullptr);
    for (const std::string& path : server.requests()) EXPECT_EQ(path, holiday_first_path);
    EXPECT_EQ(read_file(holiday_file()), outdated_file);
    EXPECT_TRUE(monitor.running());
}

TEST_F(HolidayRefreshTest, BothAddressesFailingListsBothAndLeavesTheFile) {
    LocalHttpsServer server;
    // The first address gets no route, which this server answers with 404. The two addresses thus
    // fail with different codes, and the text shows which error belongs to which.
    server.set_routes({{std::string(holiday_second_path), {.status = 500}}});
    Process monitor = start_with_outdated_file(server);
    const std::string text = error_after_yes(monitor, L"ovix_holiday_error.png");
    EXPECT_EQ(text, "祝日CSVのダウンロードまたは読み込みに失敗しました。\n\n" + server.url(holiday_first_path) +
                        "\n  HTTP error 404: Not Found\n\n" + server.url(holiday_second_path) +
                        "\n  HTTP error 500: Internal Server Error");
    EXPECT_EQ(read_file(holiday_file()), outdated_file);
    EXPECT_TRUE(monitor.running());
}

TEST_F(HolidayRefreshTest, APageWithoutDatesCountsAsAFailure) {
    LocalHttpsServer server;
    server.set_routes(
        {{std::string(holiday_first_path),
          {.body = "<html><body>ページが見つかりません</body></html>", .headers = {{"Content-Type", "text/html"}}}},
         {std::string(holiday_second_path), {.drop = true}}});
    Process monitor = start_with_outdated_file(server);
    const std::string text = error_after_yes(monitor);
    const std::string start = "祝日CSVのダウンロードまたは読み込みに失敗しました。\n\n" + server.url(holiday_first_path) +
                              "\n  有効な祝日データが見つかりませんでした。\n\n" + server.url(holiday_second_path) + "\n  ";
    // The wording for a dropped connection is not fixed here, so the text is compared up to the
    // second address, and the next check asks only that something follows.
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    EXPECT_GT(text.size(), start.size()) << "the second address's error follows";
    EXPECT_EQ(read_file(holiday_file()), outdated_file);
}

TEST_F(HolidayRefreshTest, AServerWhoseCertificateThePrefixDoesNotTrustIsRefused) {
    LocalHttpsServer server(ServerCertificate::untrusted);
    // Both addresses offer a dated holiday line, so that the refusal comes from the certificate
    // and not from an unusable body.
    server.set_routes({{std::string(holiday_first_path), {.body = "2027/1/1,元日\r\n"}},
                       {std::string(holiday_second_path), {.body = "2027/1/1,元日\r\n"}}});
    Process monitor = start_with_outdated_file(server);
    const std::string text = error_after_yes(monitor);
    const std::string untrusted = "the server's certificate is not trusted";
    EXPECT_EQ(text, "祝日CSVのダウンロードまたは読み込みに失敗しました。\n\n" + server.url(holiday_first_path) + "\n  " +
                        untrusted + "\n\n" + server.url(holiday_second_path) + "\n  " + untrusted);
    EXPECT_EQ(read_file(holiday_file()), outdated_file);
}

}  // namespace
}  // namespace e2e
