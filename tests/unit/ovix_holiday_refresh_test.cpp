// The monitor's holiday file refresh: the shared refresh with the monitor as its owner.
#include "ovix_holiday_refresh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
using testing::FakeScreen;
using testing::FakeTimers;
using testing::ShownMessage;

using testing::FakeMessageBoxes;
using testing::first_url;
using testing::second_url;
using testing::today;

// The monitor's side: its holiday set, read again by the monitor's own reader.
class FakeOvixHost : public OvixHolidayRefreshHost {
public:
    const HolidaySet& holidays() const override { return set; }
    std::filesystem::path holiday_target_path() const override { return target; }
    bool load_holiday_file() override {
        // Counted before the read, so a read that fails counts too, and a test expecting 0 knows
        // that none was even tried.
        ++reads;
        // The reader fills the same set that holidays() hands out, so the refresh sees the new
        // dates without being built again.
        return read_holiday_file_lenient(target, set).status == LoadStatus::loaded;
    }
    void record_holiday_update(int days) override { recorded_updates.push_back(days); }
    HolidaySet set;
    std::vector<int> recorded_updates;
    // Set by the fixture's constructor; until then it is empty and the host must not be asked to
    // read.
    std::filesystem::path target;
    int reads = 0;
};

// Runs a real HolidayRefresh on fakes: time moves only through timers_.advance, and a download
// stays pending until background_.finish_all. A test writes the holiday file, calls start(), moves
// the time and then looks at the boxes shown.
class OvixHolidayRefreshTest : public ::testing::Test {
protected:
    // The folder has to exist before a file can be placed in it. Yes is the standing answer, so a
    // prompt leads on to the download unless the test sets another answer first.
    OvixHolidayRefreshTest() {
        host_.target = scratch_.path() / "Kairon" / "syukujitsu.csv";
        std::filesystem::create_directories(host_.target.parent_path());
        messages_.next_answer = MessageResult::yes;
    }

    // Brings the file and the host's set to the same state, as after the monitor's own start. Call
    // it before start() when the prompt should judge these dates.
    void write_holiday_file(const std::string& bytes) {
        std::filesystem::create_directories(host_.target.parent_path());
        // Binary mode keeps line ends as given, since later checks compare the file byte for byte.
        // The temporary stream is closed at the end of this statement, before the host reads the
        // file.
        std::ofstream(host_.target, std::ios::binary) << bytes;
        host_.load_holiday_file();
        // The read above belongs to the preparation; from here the count holds only the reads made
        // by the refresh.
        host_.reads = 0;
    }

    // May be called several times in one test: emplace destroys the earlier refresh before it
    // builds the next. The new one gets client_ as it is at this moment, so a test that swaps the
    // client has to call start() again.
    HolidayRefresh& start() {
        refresh_.emplace(host_, MONITOR_HOLIDAY_REFRESH, clock_, messages_,
                         HolidayUpdateServices{timers_, background_, progress_, client_, make_holiday_csv_urls()});
        refresh_->schedule_prompt(MONITOR_HOLIDAY_PROMPT_DELAY_MS);
        return *refresh_;
    }

    const std::vector<ShownMessage>& shown() const { return messages_.messages; }

    ScratchDir scratch_;
    // Declared before timers_, which is built from it; members are initialised in the order of
    // their declaration.
    FakeClock clock_{LocalDateTime::from_parts(today, 8, 0)};
    FakeTimers timers_{clock_};
    FakeBackgroundTasks background_;
    FakeDownloadProgressScreen progress_;
    std::shared_ptr<FakeHttpsClient> client_ = std::make_shared<FakeHttpsClient>();
    FakeMessageBoxes messages_;
    FakeOvixHost host_;
    // Declared last and so destroyed first, while the host, the timers and the other fakes it was
    // built with still exist.
    std::optional<HolidayRefresh> refresh_;
};

TEST_F(OvixHolidayRefreshTest, ThePromptRuns300MsAfterStartOverTheHiddenMainWindow) {
    write_holiday_file("2020/1/1,元日\n");
    start();
    // One millisecond short of the delay, so the step to 300 below pins the exact moment.
    timers_.advance(299);
    EXPECT_TRUE(shown().empty());
    // The answer must be in place before the timer fires, because the box is answered while it is
    // being shown.
    messages_.next_answer = MessageResult::no;
    timers_.advance(1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].owner, nullptr);
    EXPECT_EQ(shown()[0].kind, MessageKind::yes_no);
    EXPECT_EQ(shown()[0].title, "祝日ファイル更新の確認");
    EXPECT_EQ(shown()[0].text, holiday_refresh_prompt_text());
    EXPECT_TRUE(refresh_->holiday_update_warning_shown());
    EXPECT_TRUE(progress_.opened.empty()) << "\"no\" downloads nothing";

    // Never again in this run, whatever the holiday file says later.
    refresh_->check_holiday_file_update_needed();
    timers_.advance(60'000);
    EXPECT_EQ(shown().size(), 1u);
}

// The single chance to prompt is used up even when no box appears. Each case starts a fresh
// refresh, lets the delay pass, then supplies an outdated file and checks that a second look still
// shows nothing.
TEST_F(OvixHolidayRefreshTest, ThePromptIsConsideredOnceAndNotShownForAMissingEmptyOrCurrentFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
    };
    // The file with the byte-order mark has one line only, and the monitor's reader skips it, so
    // this case ends with no dates although the file names one.
    const Case cases[] = {
        {"missing file", std::nullopt},
        {"file without dates", std::string("名称\n")},
        {"first line with a byte-order mark, unread by the monitor", std::string("\xEF\xBB\xBF" "2020/1/1,a\n")},
        {"a holiday within 90 days", std::string("2020/1/1,a\n2027/1/1,元日\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host_.target);
        // With no file to read, the set is emptied by hand, so no dates from an earlier step
        // remain in it.
        if (c.file) write_holiday_file(*c.file);
        else host_.set.clear();
        start();
        timers_.advance(300);
        EXPECT_TRUE(shown().empty());
        EXPECT_TRUE(refresh_->holiday_update_warning_shown()) << "considered, and never again";
        // This file alone would bring up the prompt in a fresh refresh, so the silence that
        // follows comes from the chance already used.
        write_holiday_file("2020/1/1,元日\n");
        refresh_->check_holiday_file_update_needed();
        EXPECT_TRUE(shown().empty());
    }
}

// Follows one update from the prompt to the closing message. Only the second address is given an
// answer, so the update has to get past the first one to succeed.
TEST_F(OvixHolidayRefreshTest, YesDownloadsWritesReadsTheNewFileAndSaysMonitoringGoesOn) {
    write_holiday_file("2020/1/1,元日\n");
    client_->serve(second_url, "2026/12/15,テスト\r\n2027/1/1,元日\r\n");
    start();
    timers_.advance(300);
    ASSERT_EQ(shown().size(), 1u);
    ASSERT_NE(progress_.showing(), nullptr);
    EXPECT_EQ(progress_.showing()->owner, nullptr);
    EXPECT_TRUE(refresh_->is_updating());

    // The event loop runs on during the transfer: other timers keep firing.
    bool other_timer_fired = false;
    // Due at 5 seconds, well inside the 20 seconds advanced next, while the download is still
    // pending.
    timers_.start_timer(5000, [&] { other_timer_fired = true; });
    timers_.advance(20'000);
    EXPECT_TRUE(other_timer_fired);
    EXPECT_EQ(shown().size(), 1u);

    // Completes the transfer; the write, the new read and the message have all happened when this
    // call returns.
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].owner, nullptr);
    EXPECT_EQ(shown()[1].kind, MessageKind::information);
    EXPECT_EQ(shown()[1].title, "祝日ファイル更新");
    EXPECT_EQ(shown()[1].text, "祝日ファイルを更新しました。\n監視を継続します。");
    // The refresh puts a byte-order mark in front of the served text and leaves its line ends
    // alone.
    EXPECT_EQ(read_bytes(host_.target), "\xEF\xBB\xBF" "2026/12/15,テスト\r\n2027/1/1,元日\r\n");
    EXPECT_EQ(host_.reads, 1);
    // Two dates were written but only one is read back, so the recorded number comes from the
    // download and not from the set.
    EXPECT_EQ(host_.recorded_updates, std::vector<int>{2}) << "the dates written";
    EXPECT_EQ(host_.set.entries(), std::vector<std::string>{"2027-01-01"})
        << "the monitor's reader leaves the first line behind the byte-order mark unread";
    EXPECT_FALSE(refresh_->is_updating());
}

// Three updates, three outcomes: written, nothing valid to download, cancelled. The time is not
// advanced, so the prompt never fires and the updates come only from the direct calls.
TEST_F(OvixHolidayRefreshTest, TheResultTellsWhetherTheFileWasWritten) {
    write_holiday_file("2020/1/1,元日\n");
    start();
    std::vector<bool> results;
    client_->serve(first_url, "2027/1/1,元日\n");
    refresh_->update_holiday_file_from_cabinet_office(false, [&](bool written) { results.push_back(written); });
    background_.finish_all();
    // The new client has no answers at all, and start() is needed for the refresh to use it.
    client_ = std::make_shared<FakeHttpsClient>();
    start();
    refresh_->update_holiday_file_from_cabinet_office(false, [&](bool written) { results.push_back(written); });
    background_.finish_all();
    refresh_->update_holiday_file_from_cabinet_office(false, [&](bool written) { results.push_back(written); });
    // The background work has not been finished here, so the cancel meets a transfer still under
    // way and has to deliver the result itself.
    progress_.showing()->on_cancel();
    EXPECT_EQ(results, (std::vector<bool>{true, false, false}));
}

// When both addresses fail, the box lists each with its own error in the order tried, and the
// file, the set and the update record stay as they were.
TEST_F(OvixHolidayRefreshTest, NoValidAddressShowsTheMonitorsErrorListAndLeavesTheFile) {
    write_holiday_file("2020/1/1,元日\n");
    client_->fail(first_url, "HTTP error 404: Not Found");
    client_->fail(second_url, "HTTP error 503: Service Unavailable");
    start();
    timers_.advance(300);
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].owner, nullptr);
    EXPECT_EQ(shown()[1].kind, MessageKind::error);
    EXPECT_EQ(shown()[1].title, "祝日ファイル更新エラー");
    EXPECT_EQ(shown()[1].text, "祝日CSVのダウンロードまたは読み込みに失敗しました。\n\n" + first_url +
                                   "\n  HTTP error 404: Not Found\n\n" + second_url +
                                   "\n  HTTP error 503: Service Unavailable");
    // Compared as bytes, so even a rewrite with the same dates but an added mark would show.
    EXPECT_EQ(read_bytes(host_.target), "2020/1/1,元日\n");
    EXPECT_EQ(host_.reads, 0);
    EXPECT_TRUE(host_.recorded_updates.empty());
    EXPECT_EQ(host_.set.entries(), std::vector<std::string>{"2020-01-01"});
}

TEST_F(OvixHolidayRefreshTest, AFileThatCannotBeWrittenShowsTheMonitorsSaveError) {
    write_holiday_file("2020/1/1,元日\n");
    // Only the disk changes here; the host's set still holds the outdated date, which is what
    // brings up the prompt.
    std::filesystem::remove(host_.target);
    std::filesystem::create_directories(host_.target);  // a folder in the file's place
    host_.set.add(Date{2020, 1, 1});
    client_->serve(first_url, "2027/1/1,元日\n");
    start();
    timers_.advance(300);
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].kind, MessageKind::error);
    EXPECT_EQ(shown()[1].title, "祝日ファイル更新エラー");
    // rfind with position 0 tests the beginning only. The rest is the system's own error text,
    // which can differ between platforms.
    EXPECT_EQ(shown()[1].text.rfind("祝日CSVの保存中にエラーが発生しました。\n\n", 0), 0u) << shown()[1].text;
    EXPECT_EQ(host_.reads, 0);
}

// Destroying the refresh before its 300 ms are over must cancel the timer; otherwise advancing to
// 1000 ms would call into an object that no longer exists.
TEST_F(OvixHolidayRefreshTest, AMonitorThatEndsBeforeItsPromptLeavesNoTimerBehind) {
    write_holiday_file("2020/1/1,元日\n");
    start();
    refresh_.reset();
    timers_.advance(1000);
    EXPECT_TRUE(shown().empty());
}

}  // namespace
}  // namespace kairon
