#include "core/kairon_holiday_refresh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"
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

const std::string confirmation_text =
    "内閣府のホームページから祝日CSVファイルをダウンロードして、現在の祝日ファイルを更新します。\n\n"
    "現在の祝日ファイルは上書きされます。実行しますか？";

// The manager's side as KaironApp will give it.
class FakeKaironHost : public KaironHolidayRefreshHost {
public:
    const Window* main_window() const override { return &window; }
    HolidaySet& holidays() override { return set; }
    std::string holiday_file_setting() const override { return setting; }
    void set_holiday_file_setting(const std::string& path) override { setting = path; }
    void set_changed() override { ++changes; }
    void _refresh_holiday_summary_labels() override {
        ++label_refreshes;
        set_size_at_refresh = set.size();
    }
    std::filesystem::path default_csv_path() const override { return default_path; }

    Window window;
    HolidaySet set;
    std::string setting;
    int changes = 0;
    int label_refreshes = 0;
    std::size_t set_size_at_refresh = 0;
    std::filesystem::path default_path;
};

class KaironHolidayRefreshTest : public ::testing::Test {
protected:
    KaironHolidayRefreshTest() {
        host_.default_path = scratch_.path() / "Kairon" / "syukujitsu.csv";
        host_.setting = path_to_utf8(scratch_.path() / "holidays.csv");
        host_.set.add(Date{2020, 1, 1});
        client_->serve(second_url, "国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n2027/1/11,成人の日\r\n"
                                   "2028/1/1,元日\r\n2027/1/1,元日\r\n");
        messages_.next_answer = MessageResult::yes;
    }

    const std::vector<ShownMessage>& shown() const { return messages_.messages; }

    ScratchDir scratch_;
    FakeClock clock_{LocalDateTime::from_parts(today, 10, 0)};
    FakeTimers timers_{clock_};
    FakeBackgroundTasks background_;
    FakeDownloadProgressScreen progress_;
    std::shared_ptr<FakeHttpsClient> client_ = std::make_shared<FakeHttpsClient>();
    FakeMessageBoxes messages_;
    FakeKaironHost host_;
    KaironHolidayRefresh refresh_{host_, clock_, messages_,
                                  HolidayUpdateServices{timers_, background_, progress_, client_, make_holiday_csv_urls()}};
};

TEST_F(KaironHolidayRefreshTest, TheButtonAsksFirstAndNoChangesNothing) {
    messages_.next_answer = MessageResult::no;
    refresh_.update_holiday_file_from_cabinet_office();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].owner, &host_.window);
    EXPECT_EQ(shown()[0].kind, MessageKind::yes_no);
    EXPECT_EQ(shown()[0].title, "祝日ファイル更新");
    EXPECT_EQ(shown()[0].text, confirmation_text);
    EXPECT_TRUE(progress_.opened.empty());
    EXPECT_EQ(background_.pending(), 0u);
    EXPECT_FALSE(refresh_.holiday_update_warning_shown());
}

TEST_F(KaironHolidayRefreshTest, ASuccessfulUpdateTakesTheNewDatesRefreshesTheSummaryAndNamesTheSource) {
    const std::string target = host_.setting;
    refresh_.update_holiday_file_from_cabinet_office();
    ASSERT_EQ(shown().size(), 1u);
    ASSERT_NE(progress_.showing(), nullptr);
    EXPECT_EQ(progress_.showing()->owner, &host_.window);
    EXPECT_EQ(host_.set.size(), 1u) << "nothing changes before the transfer has ended";

    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].owner, &host_.window);
    EXPECT_EQ(shown()[1].kind, MessageKind::information);
    EXPECT_EQ(shown()[1].title, "更新完了");
    EXPECT_EQ(shown()[1].text, "祝日CSVを更新しました。\n\n保存先: " + target +
                                   "\n登録件数: 4日分\n対象年: 2027年 - 2028年\n取得元: " + second_url);
    EXPECT_EQ(host_.set.entries(), (std::vector<std::string>{"2027-01-01", "2027-01-11", "2028-01-01", "2027-01-01"}));
    EXPECT_EQ(host_.label_refreshes, 1);
    EXPECT_EQ(host_.set_size_at_refresh, 4u) << "the labels show the new set";
    EXPECT_EQ(host_.setting, target);
    EXPECT_EQ(host_.changes, 0) << "the same path is no change";
    EXPECT_EQ(read_bytes(path_from_utf8(target)).substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_FALSE(refresh_.holiday_update_warning_shown()) << "a download leaves the prompt's flag alone";
}

TEST_F(KaironHolidayRefreshTest, AnEmptySettingDownloadsToTheDefaultPathAndMarksTheSettingsChanged) {
    host_.setting.clear();
    refresh_.update_holiday_file_from_cabinet_office();
    background_.finish_all();
    const std::string default_path = path_to_utf8(host_.default_path);
    EXPECT_TRUE(std::filesystem::exists(host_.default_path)) << "its folder is created";
    EXPECT_EQ(host_.setting, default_path);
    EXPECT_EQ(host_.changes, 1);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_NE(shown()[1].text.find("\n\n保存先: " + default_path + "\n"), std::string::npos) << shown()[1].text;
}

TEST_F(KaironHolidayRefreshTest, NoValidAddressShowsTheErrorListAndChangesNothing) {
    client_->serve(first_url, "<html>no dates here</html>");
    client_->fail(second_url, "timed out: the server did not answer within 15 seconds");
    scratch_.write("holidays.csv", "2020/1/1,old\n");
    refresh_.update_holiday_file_from_cabinet_office();
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].owner, &host_.window);
    EXPECT_EQ(shown()[1].kind, MessageKind::error);
    EXPECT_EQ(shown()[1].title, "更新エラー");
    EXPECT_EQ(shown()[1].text, "内閣府CSVのダウンロードまたは読み込みに失敗しました。\n\n" + first_url +
                                   "\n  有効な祝日データが見つかりませんでした。\n\n" + second_url +
                                   "\n  timed out: the server did not answer within 15 seconds");
    EXPECT_EQ(host_.set.entries(), std::vector<std::string>{"2020-01-01"});
    EXPECT_EQ(host_.label_refreshes, 0);
    EXPECT_EQ(read_bytes(scratch_.path() / "holidays.csv"), "2020/1/1,old\n");
}

TEST_F(KaironHolidayRefreshTest, AFileThatCannotBeWrittenShowsTheSaveErrorAndKeepsTheSet) {
    // The setting names a folder: the new file cannot take its place.
    std::filesystem::create_directories(path_from_utf8(host_.setting));
    refresh_.update_holiday_file_from_cabinet_office();
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].kind, MessageKind::error);
    EXPECT_EQ(shown()[1].title, "更新エラー");
    EXPECT_EQ(shown()[1].text.rfind("祝日CSVの保存中にエラーが発生しました。\n\n", 0), 0u) << shown()[1].text;
    EXPECT_GT(shown()[1].text.size(), std::string("祝日CSVの保存中にエラーが発生しました。\n\n").size());
    EXPECT_EQ(host_.set.entries(), std::vector<std::string>{"2020-01-01"});
    EXPECT_EQ(host_.label_refreshes, 0);
}

TEST_F(KaironHolidayRefreshTest, CancellingShowsNothingAndChangesNothing) {
    refresh_.update_holiday_file_from_cabinet_office();
    progress_.showing()->on_cancel();
    background_.finish_all();
    timers_.run_due();
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(host_.set.size(), 1u);
    EXPECT_FALSE(refresh_.is_updating());
}

TEST_F(KaironHolidayRefreshTest, APressWhileAnUpdateIsUnderWayDoesNothing) {
    refresh_.update_holiday_file_from_cabinet_office();
    refresh_.update_holiday_file_from_cabinet_office();
    EXPECT_EQ(shown().size(), 1u) << "no second question";
    EXPECT_EQ(progress_.opened.size(), 1u);
}

TEST_F(KaironHolidayRefreshTest, ThePromptComesOnlyForAnOutdatedSetAndAtMostOncePerRun) {
    struct Case {
        const char* name;
        std::vector<Date> dates;
        bool prompted;
    };
    const Case cases[] = {
        {"empty set", {}, false},
        {"a holiday today", {today}, false},
        {"a holiday 90 days ahead", {add_days(today, 90)}, false},
        {"last holiday 100 days ago", {add_days(today, -100)}, true},
        {"next holiday 91 days ahead", {add_days(today, 91)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.messages.clear();
        messages_.next_answer = MessageResult::no;
        host_.set.clear();
        for (const Date& date : c.dates) host_.set.add(date);
        KaironHolidayRefresh refresh(host_, clock_, messages_,
                                     HolidayUpdateServices{timers_, background_, progress_, client_, make_holiday_csv_urls()});
        refresh.check_holiday_file_update_needed();
        EXPECT_EQ(refresh.holiday_update_warning_shown(), c.prompted);
        ASSERT_EQ(shown().size(), c.prompted ? 1u : 0u);
        if (c.prompted) {
            EXPECT_EQ(shown()[0].owner, &host_.window);
            EXPECT_EQ(shown()[0].kind, MessageKind::yes_no);
            EXPECT_EQ(shown()[0].title, "祝日ファイル更新の確認");
            EXPECT_EQ(shown()[0].text, holiday_refresh_prompt_text());
        }
        refresh.check_holiday_file_update_needed();
        EXPECT_EQ(shown().size(), c.prompted ? 1u : 0u) << "never twice";
        EXPECT_TRUE(progress_.opened.empty());
    }
}

TEST_F(KaironHolidayRefreshTest, APromptThatStoppedEarlyCanStillComeAfterAnotherFileIsRead) {
    host_.set.clear();
    refresh_.check_holiday_file_update_needed();
    EXPECT_TRUE(shown().empty());
    host_.set.add(add_days(today, -100));  // an outdated file chosen later
    messages_.next_answer = MessageResult::no;
    refresh_.check_holiday_file_update_needed();
    EXPECT_EQ(shown().size(), 1u);
    host_.set.clear();
    host_.set.add(add_days(today, -200));  // and another: not asked again after "no"
    refresh_.check_holiday_file_update_needed();
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(KaironHolidayRefreshTest, YesToThePromptDownloadsWithoutTheConfirmationQuestion) {
    refresh_.check_holiday_file_update_needed();
    ASSERT_EQ(shown().size(), 1u);
    ASSERT_NE(progress_.showing(), nullptr);
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].title, "更新完了");
    EXPECT_TRUE(refresh_.holiday_update_warning_shown());
}

TEST_F(KaironHolidayRefreshTest, ThePromptWaitsWhileAnUpdateIsUnderWay) {
    refresh_.update_holiday_file_from_cabinet_office();
    refresh_.check_holiday_file_update_needed();
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_FALSE(refresh_.holiday_update_warning_shown());
}

}  // namespace
}  // namespace kairon
