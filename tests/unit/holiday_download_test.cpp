/*
 * Drives one HolidayFileUpdate through fakes for the network, the timers, the background queue and
 * the progress window, while the target file lies in a real scratch folder. A test sets the
 * client's answers, calls start() and then ends the queued transfers itself, so it can look at the
 * file and the window between two steps. Outcomes reach the test through the callback that start()
 * passes and are collected in outcomes_. The updater is built on first use, so replacement
 * services have to be in place before start(). A few plain tests of the address list, the error
 * list and the refresh rule come first.
 */
#include "core/holiday_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "holiday_fakes.h"
#include "scratch_dir.h"

namespace kairon {
namespace {

using test::read_bytes;
using test::ScratchDir;
using testing::FakeBackgroundTasks;
using testing::FakeClock;
using testing::FakeDownloadProgressScreen;
using testing::FakeHttpsClient;
using testing::FakeTimers;
using testing::ShownProgress;

using test::cabinet_office_file;
using testing::first_url;
using testing::second_url;
// Kept apart from the text that follows it: a hex escape takes in every hex digit after it, so
// "\xBF2027" in one literal would not be the byte BF followed by a year.
const std::string bom = "\xEF\xBB\xBF";

// The two paths differ only in "syukujitsu" and "shukujitsu". A given host, with its port,
// replaces the server's name alone; the scheme, the paths and their order stay.
TEST(HolidayCsvUrls, AreTheTwoPathsOfTheCabinetOfficesServerInOrderOrOfTheHostSet) {
    EXPECT_EQ(make_holiday_csv_urls(), (std::vector<std::string>{first_url, second_url}));
    EXPECT_EQ(make_holiday_csv_urls("127.0.0.1:8443"),
              (std::vector<std::string>{"https://127.0.0.1:8443/chosei/shukujitsu/syukujitsu.csv",
                                        "https://127.0.0.1:8443/chosei/shukujitsu/shukujitsu.csv"}));
}

// The blank line stands between entries only, so a single entry has neither a separator nor a line
// break at its end.
TEST(HolidayErrorList, PutsEachAddressAboveItsIndentedErrorWithABlankLineBetween) {
    EXPECT_EQ(format_holiday_error_list({{"https://a/1", "HTTP error 404: Not Found"}, {"https://a/2", "timed out"}}),
              "https://a/1\n  HTTP error 404: Not Found\n\nhttps://a/2\n  timed out");
    EXPECT_EQ(format_holiday_error_list({{"https://a/1", "e"}}), "https://a/1\n  e");
}

// Both ends of the span count: from 2026/12/15 it runs to 2027/3/15. An empty set is never due,
// since there is nothing that could be out of date.
TEST(HolidayRefreshPrompt, IsDueOnlyWhenTheSetHasEntriesButNoneInTheNext90Days) {
    const Date today{2026, 12, 15};
    struct Case {
        std::vector<Date> dates;
        bool due;
    };
    // Days -1 and +91 are the nearest misses on either side, so that set is due; today itself and
    // day +90 are the last days that still count, and one such entry is enough.
    const Case cases[] = {
        {{}, false},
        {{add_days(today, -100)}, true},
        {{add_days(today, -1), add_days(today, 91)}, true},
        {{today}, false},
        {{add_days(today, -400), add_days(today, 90)}, false},
    };
    for (const Case& c : cases) {
        HolidaySet set;
        for (const Date& date : c.dates) set.add(date);
        EXPECT_EQ(holiday_refresh_due(set, today), c.due) << ::testing::PrintToString(set.entries());
    }
    EXPECT_EQ(holiday_refresh_prompt_text(),
              "現在の祝日ファイルには、今日から90日先までの祝日が登録されていません。\n"
              "祝日ファイルが古くなっている可能性があります。\n\n"
              "内閣府のホームページから最新の祝日CSVファイルをダウンロードして更新しますか？");
}

// A move that the system refuses, as a locked target would refuse it.
class RefusedMove : public FileReplacementSteps {
public:
    // The write is the real one, so a temporary file does exist by the time the move is refused.
    ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) override {
        return system_file_replacement_steps().write_new_file(temporary, bytes);
    }
    // An ErrorText that holds a string means failure. The target is not touched here, which leaves
    // the old file in place.
    ErrorText move_over(const std::filesystem::path&, const std::filesystem::path&) override {
        return std::string("The process cannot access the file");
    }
    // The removal must be real too, or the test that counts the folder's entries would find the
    // temporary file.
    void remove(const std::filesystem::path& temporary) override { system_file_replacement_steps().remove(temporary); }
};

// Holds the fakes, the target path and the outcomes of one updater. update_ is declared after the
// services handed to it, so it is destroyed before them.
class HolidayFileUpdateTest : public ::testing::Test {
protected:
    HolidayFileUpdateTest() { target_ = scratch_.path() / "syukujitsu.csv"; }

    HolidayFileUpdate& update() {
        // Built at the first call and kept: a test that needs another client_ or file_steps_ sets
        // it before this, or calls update_.reset() to have the updater built anew. A test may also
        // emplace update_ itself, and this then returns that one.
        if (!update_) {
            update_.emplace(HolidayUpdateServices{timers_, background_, progress_, client_, make_holiday_csv_urls(),
                                                  HOLIDAY_DOWNLOAD_LIMITS, file_steps_});
        }
        return *update_;
    }

    // The ASSERT leaves only this helper when start() refuses; the calling test runs on, which is
    // why the tests check the size of outcomes_ before they read an entry.
    void start() {
        ASSERT_TRUE(update().start(&owner_, target_, [this](HolidayUpdateOutcome outcome) {
            // Looked up inside the callback, because afterwards the window would be gone in either
            // order and the test could not tell which came first.
            progress_on_screen_at_done_ = progress_.showing() != nullptr;
            outcomes_.push_back(std::move(outcome));
        }));
    }

    ScratchDir scratch_;
    std::filesystem::path target_;
    FakeClock clock_{LocalDateTime::from_parts(Date{2026, 12, 15}, 12, 0)};
    FakeTimers timers_{clock_};
    FakeBackgroundTasks background_;
    FakeDownloadProgressScreen progress_;
    std::shared_ptr<FakeHttpsClient> client_ = std::make_shared<FakeHttpsClient>();
    // Null leaves the updater to its own steps, which write to the real scratch folder.
    FileReplacementSteps* file_steps_ = nullptr;
    DialogOwner owner_;
    std::optional<HolidayFileUpdate> update_;
    std::vector<HolidayUpdateOutcome> outcomes_;
    // Starts as true, so a check for false passes only if the callback has run and found no
    // window.
    bool progress_on_screen_at_done_ = true;
};

TEST_F(HolidayFileUpdateTest, ANotFoundFirstAddressFallsBackToTheSecondWhoseCodePage932FileIsWrittenAsUtf8WithBom) {
    const std::string server_file = read_bytes(cabinet_office_file);
    ASSERT_NE(server_file.find("\r\n"), std::string::npos) << "the Cabinet Office's file has CR LF line breaks";
    // The first address gets no answer, which the fake client turns into a 404.
    client_->serve(second_url, server_file);
    scratch_.write("syukujitsu.csv", "2020/1/1,old\n");

    start();
    // The transfer runs in the background; until it ends the progress window shows the address
    // and the file stays as it was.
    ASSERT_NE(progress_.showing(), nullptr);
    EXPECT_EQ(progress_.showing()->owner, &owner_);
    EXPECT_TRUE(update().running());
    // The fake queue runs a task only when the test ends it, so start() has queued one transfer
    // and asked no address yet.
    EXPECT_TRUE(client_->requests.empty());
    EXPECT_EQ(background_.pending(), 1u);

    // Ends the first transfer with its 404. That queues the second one and must neither touch the
    // file nor report an outcome.
    ASSERT_TRUE(background_.finish_next());
    EXPECT_EQ(read_bytes(target_), "2020/1/1,old\n");
    EXPECT_TRUE(outcomes_.empty());
    ASSERT_TRUE(background_.finish_next());
    // Nothing is left in the queue: one task for each address and none after the success.
    EXPECT_FALSE(background_.finish_next());

    ASSERT_EQ(outcomes_.size(), 1u);
    const HolidayUpdateOutcome& outcome = outcomes_.front();
    EXPECT_EQ(outcome.kind, HolidayUpdateOutcome::Kind::written);
    EXPECT_EQ(outcome.source_url, second_url);
    EXPECT_EQ(outcome.target, target_);
    const Expected<std::string> decoded = decode_holiday_csv_bytes(server_file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(outcome.text, *decoded);
    EXPECT_EQ(read_bytes(target_), bom + *decoded) << "UTF-8 with a byte-order mark, the line breaks as served";
    // The expected text above comes from the same decoder that the update uses, so this literal is
    // the independent check that the characters were decoded correctly.
    EXPECT_NE(read_bytes(target_).find("2027/11/23,勤労感謝の日\r\n"), std::string::npos);

    ASSERT_EQ(progress_.opened.size(), 1u);
    EXPECT_EQ(progress_.opened[0]->addresses, (std::vector<std::string>{first_url, second_url}));
    EXPECT_TRUE(progress_.opened[0]->destroyed);
    EXPECT_FALSE(progress_on_screen_at_done_) << "the progress window closes before the program's message";
    EXPECT_FALSE(update().running());

    ASSERT_EQ(client_->requests.size(), 2u);
    const HttpGetLimits& limits = client_->requests[0].limits;
    EXPECT_EQ(limits.connect_timeout_ms, 15'000);
    EXPECT_EQ(limits.receive_timeout_ms, 15'000);
    EXPECT_EQ(limits.total_timeout_ms, 60'000);
    // 4 * 1024 * 1024 = 4194304 bytes.
    EXPECT_EQ(limits.max_body_bytes, 4u * 1024 * 1024);
}

TEST_F(HolidayFileUpdateTest, AValidFirstAddressIsTheSourceAndTheSecondIsNeverAsked) {
    // The last line has no line break, and the written file must not gain one.
    client_->serve(first_url, "2027/1/1,元日\n2027/1/11,成人の日");
    // The second address would answer with a valid file, so asking it by mistake would show in the
    // number of requests.
    client_->serve(second_url, "2030/1/1,x\n");
    start();
    background_.finish_all();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].source_url, first_url);
    EXPECT_EQ(client_->requests.size(), 1u);
    EXPECT_EQ(read_bytes(target_), bom + "2027/1/1,元日\n2027/1/11,成人の日");
}

TEST_F(HolidayFileUpdateTest, EveryKindOfFailedAddressIsListedInOrderAndTheFileStaysAsItWas) {
    struct Case {
        const char* name;
        // An empty string and no value differ: the first is a transfer that succeeds with an empty
        // body, the second a transfer that fails.
        std::optional<std::string> first_body;  // else the first fails with first_error
        std::string first_error;
        std::string expected_first_error;
    };
    // The three cases with a body arrive without a transfer error and are refused only when their
    // content is checked. The lone byte 81 fits neither encoding: in code page 932 it opens a
    // two-byte character that never ends, in UTF-8 it is a continuation byte without a start.
    const Case cases[] = {
        {"HTTP error", std::nullopt, "HTTP error 500: Internal Server Error", "HTTP error 500: Internal Server Error"},
        {"page without dates", std::string("<html><body>お探しのページは見つかりません</body></html>"), "",
         "有効な祝日データが見つかりませんでした。"},
        {"empty body", std::string(), "", "有効な祝日データが見つかりませんでした。"},
        {"no encoding fits", std::string("2027/1/1,\x81"), "", "unsupported encoding: "},
        {"too large", std::nullopt, BODY_TOO_LARGE_TEXT, "the file is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, update() would return the updater of the case before, built with the
        // former client.
        update_.reset();
        outcomes_.clear();
        client_ = std::make_shared<FakeHttpsClient>();
        if (c.first_body) {
            client_->serve(first_url, *c.first_body);
        } else {
            client_->fail(first_url, c.first_error);
        }
        // The second address has to fail in each case, or the update would end as written and give
        // no list.
        client_->fail(second_url, "cannot connect to the server (WinHTTP error 12029)");
        const std::string old_file = "2020/1/1,old\r\n";
        scratch_.write("syukujitsu.csv", old_file);

        start();
        background_.finish_all();
        ASSERT_EQ(outcomes_.size(), 1u);
        EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::download_failed);
        const std::string list = outcomes_[0].error;
        const std::string expected_start = first_url + "\n  " + c.expected_first_error;
        // Only the start is compared, because the encoding error goes on after its colon with text
        // that the case leaves open.
        EXPECT_EQ(list.substr(0, expected_start.size()), expected_start) << list;
        const std::string expected_end =
            "\n\n" + second_url + "\n  cannot connect to the server (WinHTTP error 12029)";
        // Guards the subtraction below: with a shorter list the unsigned difference would wrap
        // round and substr would throw.
        ASSERT_GE(list.size(), expected_end.size());
        EXPECT_EQ(list.substr(list.size() - expected_end.size()), expected_end) << list;
        EXPECT_EQ(read_bytes(target_), old_file);
    }
}

TEST_F(HolidayFileUpdateTest, AFileThatCannotBeReplacedIsASaveErrorAndTheOldFileStaysWhole) {
    RefusedMove refused;
    // Has to be set before start(), which builds the updater with the pointer as it is then.
    file_steps_ = &refused;
    client_->serve(first_url, "2027/1/1,元日\n");
    scratch_.write("syukujitsu.csv", "2020/1/1,old\n");
    start();
    background_.finish_all();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::save_failed);
    EXPECT_EQ(outcomes_[0].error, "The process cannot access the file");
    EXPECT_EQ(read_bytes(target_), "2020/1/1,old\n");
    // The one entry is the old file, so the temporary file written before the refused move has
    // been removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.path()), {}), 1) << "no temporary file left";
}

// In protected mode the guard writes the file: the validated text goes to the writer, and its
// refusal is the save's error.
TEST_F(HolidayFileUpdateTest, AWriterTakesTheTextAndItsRefusalIsASaveError) {
    std::vector<std::string> handed;
    // Captured by reference, so the text set further down changes the writer's answer without a
    // new updater. Empty means that the writer accepted.
    ErrorText refusal;
    update_.emplace(HolidayUpdateServices{timers_, background_, progress_, client_, make_holiday_csv_urls(), HOLIDAY_DOWNLOAD_LIMITS,
                                          nullptr, [&](const std::filesystem::path& target, const std::string& text) {
                                              EXPECT_EQ(target, target_);
                                              handed.push_back(text);
                                              return refusal;
                                          }});
    client_->serve(first_url, read_bytes(cabinet_office_file));
    scratch_.write("syukujitsu.csv", "2020/1/1,old\n");
    start();
    background_.finish_all();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::written);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], *decode_holiday_csv_bytes(read_bytes(cabinet_office_file))) << "decoded, without a byte-order mark";
    EXPECT_EQ(read_bytes(target_), "2020/1/1,old\n") << "the writer's to write";

    refusal = "Kairon 保護サービスが受け付けませんでした: not a holiday file: x";
    // The same updater takes another start once the first has ended; the client still serves the
    // file, so only the writer's answer differs.
    start();
    background_.finish_all();
    ASSERT_EQ(outcomes_.size(), 2u);
    EXPECT_EQ(outcomes_[1].kind, HolidayUpdateOutcome::Kind::save_failed);
    EXPECT_EQ(outcomes_[1].error, *refusal);
}

TEST_F(HolidayFileUpdateTest, TheMissingFoldersOfTheTargetAreCreatedFirst) {
    target_ = scratch_.path() / "a" / "b" / "syukujitsu.csv";
    client_->serve(first_url, "2027/1/1,元日\n");
    start();
    background_.finish_all();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::written);
    EXPECT_EQ(read_bytes(target_), bom + "2027/1/1,元日\n");
}

// The outcome comes during start() itself, which still returns true: no task is queued and no
// window opens.
TEST_F(HolidayFileUpdateTest, AFolderThatCannotBeCreatedIsASaveErrorBeforeAnyTransfer) {
    scratch_.write("blocker", "a file where the folder should be");
    target_ = scratch_.path() / "blocker" / "syukujitsu.csv";
    start();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::save_failed);
    EXPECT_EQ(outcomes_[0].error.rfind("Cannot create the folder '", 0), 0u) << outcomes_[0].error;
    EXPECT_EQ(background_.pending(), 0u);
    EXPECT_TRUE(progress_.opened.empty());
    EXPECT_FALSE(update().running());
}

TEST_F(HolidayFileUpdateTest, CancellingEndsAtOnceAndTheTransferThatEndsLaterChangesNothing) {
    client_->serve(first_url, "2027/1/1,元日\n");
    scratch_.write("syukujitsu.csv", "2020/1/1,old\n");
    start();
    // The pointer stays valid after the window has gone, because progress_.opened shares the
    // record.
    ShownProgress* window = progress_.showing();
    ASSERT_NE(window, nullptr);

    window->on_cancel();  // the cancel button
    // The outcome is there as soon as the handler returns; no background task has ended yet.
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::cancelled);
    EXPECT_FALSE(window->on_screen);
    EXPECT_FALSE(window->destroyed) << "the button's handler is still running";
    EXPECT_FALSE(update().running());
    // The window object is destroyed from a timer, not inside its own cancel handler, which would
    // otherwise run on in a destroyed object.
    timers_.run_due();
    EXPECT_TRUE(progress_.opened[0]->destroyed);

    // The task was already queued and still calls the client, but with the cancel flag set. Its
    // valid body is dropped: no second outcome and no write.
    background_.finish_all();
    ASSERT_EQ(client_->requests.size(), 1u);
    EXPECT_TRUE(client_->requests[0].cancelled_when_called) << "the transfer is told to stop";
    EXPECT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(read_bytes(target_), "2020/1/1,old\n");

    // A new update may start while the cancelled transfer is still on its way.
    outcomes_.clear();
    start();
    background_.finish_all();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::written);
}

TEST_F(HolidayFileUpdateTest, OnlyOneUpdateRunsAtATime) {
    start();
    // A start during a running update returns false and drops its callback; it opens no second
    // window and queues no second transfer.
    EXPECT_FALSE(update().start(&owner_, target_, [](HolidayUpdateOutcome) { ADD_FAILURE() << "second update"; }));
    EXPECT_EQ(progress_.opened.size(), 1u);
    EXPECT_EQ(background_.pending(), 1u);
}

TEST_F(HolidayFileUpdateTest, ATransferThatEndsAfterTheUpdaterHasGoneIsDropped) {
    client_->serve(first_url, "2027/1/1,元日\n");
    scratch_.write("syukujitsu.csv", "2020/1/1,old\n");
    start();
    // Destroying the updater takes the window down at once, with no timer run in between, unlike a
    // cancel from the window's own button.
    update_.reset();
    EXPECT_TRUE(progress_.opened[0]->destroyed);
    // The task outlives the updater and ends with a valid file, yet it must neither call back nor
    // write.
    background_.finish_all();
    EXPECT_TRUE(outcomes_.empty());
    EXPECT_EQ(read_bytes(target_), "2020/1/1,old\n");
}

TEST_F(HolidayFileUpdateTest, ATransferThatThrowsCountsAsAFailedAddress) {
    // An exception from the client must not leave the background task; it becomes the error text
    // of that address, and the next address is still tried.
    class ThrowingClient : public HttpsClient {
    public:
        Expected<std::string> get(const std::string&, const HttpGetLimits&, const std::atomic<bool>&) override {
            throw std::bad_alloc();
        }
    };
    update_.emplace(HolidayUpdateServices{timers_, background_, progress_, std::make_shared<ThrowingClient>(),
                                          make_holiday_csv_urls()});
    start();
    background_.finish_all();
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].kind, HolidayUpdateOutcome::Kind::download_failed);
    EXPECT_EQ(outcomes_[0].error, first_url + "\n  the transfer ended unexpectedly\n\n" + second_url +
                                      "\n  the transfer ended unexpectedly");
}

}  // namespace
}  // namespace kairon
