// The manager's holiday file refresh: the shared refresh with the holiday tab as its owner.
#include "holiday_tab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "fakes.h"
#include "history_file.h"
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

// The holiday tab's summary lines, which record the set they would show.
class FakeSummary : public HolidayTabScreen {
public:
    // Keeps the size of the tab's set at the moment of the call. A refresh that came before the
    // set was replaced would leave the old size here, so one number proves the order of the two
    // steps.
    void refresh_holiday_summary() override {
        ++label_refreshes;
        // The pointer stays null until make_tab has built a tab.
        if (tab) set_size_at_refresh = tab->holidays().size();
    }
    std::optional<std::string> ask_holiday_file() override { return std::nullopt; }
    ErrorText open_folder(const std::filesystem::path&) override { return std::nullopt; }

    const HolidayTab* tab = nullptr;
    int label_refreshes = 0;
    std::size_t set_size_at_refresh = 0;
};

// Stands in for the manager's change marker and counts the calls. Watching a rule does nothing,
// since no test here edits one.
class CountingMarker : public ChangeMarker {
public:
    void set_changed() override { ++changes; }
    void watch_rule(EditableRule&) override {}
    int changes = 0;
};

// Each test starts with an outdated holiday file of one date, one address that serves a good file,
// and yes as the answer to a question. A test changes what it needs, calls make_tab, then drives
// the refresh by hand: finish_all ends the transfer, and the timers move only when told to.
class KaironHolidayRefreshTest : public ::testing::Test {
protected:
    KaironHolidayRefreshTest() {
        std::filesystem::create_directories(history_folder());
        settings_.holiday_file.set(path_to_utf8(scratch_.path() / "holidays.csv"));
        use_holidays({Date{2020, 1, 1}});
        // Only the second address gets a body, so a successful update has to get past the first.
        // The four rows hold 2027/1/1 twice: a set that dropped duplicates would count 3 instead
        // of 4.
        client_->serve(second_url, "国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n2027/1/11,成人の日\r\n"
                                   "2028/1/1,元日\r\n2027/1/1,元日\r\n");
        messages_.next_answer = MessageResult::yes;
    }

    // Builds the tab over the fakes and reads the holiday file of the setting, so that file has to
    // be written before the call. A second call destroys the earlier tab and starts afresh, with
    // the prompt's flag down again. The load refreshes no labels, which is why the tests can count
    // label refreshes from 0.
    HolidayTab& make_tab() {
        tab_.emplace(settings_, changes_, default_path(), scratch_.path(),
                     HolidayTabServices{clock_, messages_,
                                        HolidayUpdateServices{timers_, background_, progress_, client_, make_holiday_csv_urls()},
                                        history_});
        summary_view_.emplace(tab_->screen(), summary_);
        summary_.tab = &*tab_;
        tab_->load_holiday_file(true);
        return *tab_;
    }
    // The holiday file of the setting holds these dates, read by the tab made next.
    void use_holidays(const std::vector<Date>& dates) {
        // An empty list leaves only the header row, which the tab reads as an empty set.
        std::string content = "国民の祝日・休日月日,国民の祝日・休日名称\r\n";
        for (const Date& date : dates) content += format_date_iso(date) + ",x\r\n";
        scratch_.write("holidays.csv", content);
    }
    // Not the configuration folder, which one of the tests needs missing.
    std::filesystem::path history_folder() const { return scratch_.path() / "history"; }
    // The fixture does not create the Kairon folder, so a file found here proves that the update
    // made it.
    std::filesystem::path default_path() const { return scratch_.path() / "Kairon" / "syukujitsu.csv"; }
    // Needs a tab, so make_tab has to come first.
    HolidayRefresh& refresh() { return tab_->refresh(); }
    const std::vector<ShownMessage>& shown() const { return messages_.messages; }

    // The order of the members matters. The history folder is built from scratch_, and the timers
    // and the history writer take clock_, so those two stand before them. Destruction runs the
    // other way: the binding goes first, then the tab, and after them the fakes the tab was built
    // with.
    ScratchDir scratch_;
    FakeClock clock_{LocalDateTime::from_parts(today, 10, 0)};
    FakeTimers timers_{clock_};
    FakeBackgroundTasks background_;
    FakeDownloadProgressScreen progress_;
    std::shared_ptr<FakeHttpsClient> client_ = std::make_shared<FakeHttpsClient>();
    FakeMessageBoxes messages_;
    EditableSettings settings_;
    CountingMarker changes_;
    FakeSummary summary_;
    testing::FakeConsole console_;
    HistoryWriter history_{history_folder(), clock_, console_};
    std::optional<HolidayTab> tab_;
    std::optional<PortBinding<HolidayTabScreen>> summary_view_;
};

TEST_F(KaironHolidayRefreshTest, TheButtonAsksFirstAndNoChangesNothing) {
    make_tab();
    messages_.next_answer = MessageResult::no;
    refresh().update_holiday_file_from_cabinet_office(true);
    // ASSERT rather than EXPECT, because the lines below index the list and must not run when it
    // is empty.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].owner, nullptr) << "over the main window";
    EXPECT_EQ(shown()[0].kind, MessageKind::yes_no);
    EXPECT_EQ(shown()[0].title, "祝日ファイル更新");
    EXPECT_EQ(shown()[0].text, confirmation_text);
    // After a no, neither the progress window nor a background task may have been started.
    EXPECT_TRUE(progress_.opened.empty());
    EXPECT_EQ(background_.pending(), 0u);
    EXPECT_FALSE(refresh().holiday_update_warning_shown());
}

TEST_F(KaironHolidayRefreshTest, ASuccessfulUpdateTakesTheNewDatesRefreshesTheSummaryAndNamesTheSource) {
    HolidayTab& tab = make_tab();
    const std::string target = settings_.holiday_file.get();
    refresh().update_holiday_file_from_cabinet_office(true);
    // The one message so far is the question. The transfer waits as a background task until
    // finish_all, so the state in between can be checked.
    ASSERT_EQ(shown().size(), 1u);
    ASSERT_NE(progress_.showing(), nullptr);
    EXPECT_EQ(progress_.showing()->owner, nullptr);
    EXPECT_EQ(tab.holidays().size(), 1u) << "nothing changes before the transfer has ended";

    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].owner, nullptr);
    EXPECT_EQ(shown()[1].kind, MessageKind::information);
    EXPECT_EQ(shown()[1].title, "更新完了");
    // The count is the number of rows, the repeated one included, and the years run from the
    // earliest to the latest date: 4 entries, 2027 to 2028.
    EXPECT_EQ(shown()[1].text, "祝日CSVを更新しました。\n\n保存先: " + target +
                                   "\n登録件数: 4日分\n対象年: 2027年 - 2028年\n取得元: " + second_url);
    // The entries keep the order of the file and its duplicate; they are neither sorted nor
    // merged.
    EXPECT_EQ(tab.holidays().entries(), (std::vector<std::string>{"2027-01-01", "2027-01-11", "2028-01-01", "2027-01-01"}));
    EXPECT_EQ(summary_.label_refreshes, 1);
    EXPECT_EQ(summary_.set_size_at_refresh, 4u) << "the labels show the new set";
    EXPECT_EQ(settings_.holiday_file.get(), target);
    EXPECT_EQ(changes_.changes, 0) << "the same path is no change";
    // The saved file begins with the UTF-8 byte order mark, although the served text has none.
    EXPECT_EQ(read_bytes(path_from_utf8(target)).substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_FALSE(refresh().holiday_update_warning_shown()) << "a download leaves the prompt's flag alone";
    const std::vector<HistoryEntry> recorded = read_history(history_folder()).entries;
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].event, HistoryEvent(history::HolidayUpdated{4}));
}

TEST_F(KaironHolidayRefreshTest, AnEmptySettingDownloadsToTheDefaultPathAndMarksTheSettingsChanged) {
    make_tab();
    // Emptied only after make_tab has read the old file, so the update has to choose the path by
    // itself. The setting then goes from empty to the default path, which counts as one change.
    settings_.holiday_file.set("");
    refresh().update_holiday_file_from_cabinet_office(true);
    background_.finish_all();
    const std::string default_file = path_to_utf8(default_path());
    EXPECT_TRUE(std::filesystem::exists(default_path())) << "its folder is created";
    EXPECT_EQ(settings_.holiday_file.get(), default_file);
    EXPECT_EQ(changes_.changes, 1);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_NE(shown()[1].text.find("\n\n保存先: " + default_file + "\n"), std::string::npos) << shown()[1].text;
}

TEST_F(KaironHolidayRefreshTest, NoValidAddressShowsTheErrorListAndChangesNothing) {
    // The two addresses fail in different ways, one with a page that holds no dates and one with a
    // transport error. The message has to list both in the order tried, each with its own reason.
    client_->serve(first_url, "<html>no dates here</html>");
    client_->fail(second_url, "timed out: the server did not answer within 15 seconds");
    // Written without a header and with slashes, so the byte comparison at the end would notice
    // even a rewrite that kept the same date.
    scratch_.write("holidays.csv", "2020/1/1,old\n");
    HolidayTab& tab = make_tab();
    refresh().update_holiday_file_from_cabinet_office(true);
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].owner, nullptr);
    EXPECT_EQ(shown()[1].kind, MessageKind::error);
    EXPECT_EQ(shown()[1].title, "更新エラー");
    EXPECT_EQ(shown()[1].text, "内閣府CSVのダウンロードまたは読み込みに失敗しました。\n\n" + first_url +
                                   "\n  有効な祝日データが見つかりませんでした。\n\n" + second_url +
                                   "\n  timed out: the server did not answer within 15 seconds");
    EXPECT_EQ(tab.holidays().entries(), std::vector<std::string>{"2020-01-01"});
    EXPECT_EQ(summary_.label_refreshes, 0);
    EXPECT_EQ(read_bytes(scratch_.path() / "holidays.csv"), "2020/1/1,old\n");
    EXPECT_TRUE(read_history(history_folder()).entries.empty()) << "no download was saved";
}

TEST_F(KaironHolidayRefreshTest, AFileThatCannotBeWrittenShowsTheSaveErrorAndKeepsTheSet) {
    HolidayTab& tab = make_tab();
    // The setting names a folder: the new file cannot take its place.
    settings_.holiday_file.set(path_to_utf8(scratch_.path() / "folder.csv"));
    // The tab has already read holidays.csv at this point, so its one date is what has to survive
    // the failed save.
    std::filesystem::create_directories(scratch_.path() / "folder.csv");
    refresh().update_holiday_file_from_cabinet_office(true);
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].kind, MessageKind::error);
    EXPECT_EQ(shown()[1].title, "更新エラー");
    // rfind with position 0 finds the text only at the very start, so this is a prefix check. The
    // reason that follows depends on the system, and the next line asks only that there is one.
    EXPECT_EQ(shown()[1].text.rfind("祝日CSVの保存中にエラーが発生しました。\n\n", 0), 0u) << shown()[1].text;
    EXPECT_GT(shown()[1].text.size(), std::string("祝日CSVの保存中にエラーが発生しました。\n\n").size());
    EXPECT_EQ(tab.holidays().entries(), std::vector<std::string>{"2020-01-01"});
    EXPECT_EQ(summary_.label_refreshes, 0);
}

TEST_F(KaironHolidayRefreshTest, CancellingShowsNothingAndChangesNothing) {
    HolidayTab& tab = make_tab();
    refresh().update_holiday_file_from_cabinet_office(true);
    progress_.showing()->on_cancel();
    // The transfer still comes to its end after the cancel. Its result has to be dropped, and
    // run_due gives a late message the chance to appear; the single message left is the first
    // question.
    background_.finish_all();
    timers_.run_due();
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(tab.holidays().size(), 1u);
    EXPECT_FALSE(refresh().is_updating());
}

TEST_F(KaironHolidayRefreshTest, APressWhileAnUpdateIsUnderWayDoesNothing) {
    make_tab();
    refresh().update_holiday_file_from_cabinet_office(true);
    // The default answer is yes, so a second press that got through would add both a question and
    // a progress window.
    refresh().update_holiday_file_from_cabinet_office(true);
    EXPECT_EQ(shown().size(), 1u) << "no second question";
    EXPECT_EQ(progress_.opened.size(), 1u);
}

TEST_F(KaironHolidayRefreshTest, ThePromptComesOnlyForAnOutdatedSetAndAtMostOncePerRun) {
    struct Case {
        const char* name;
        std::vector<Date> dates;
        bool prompted;
    };
    // A set is current while it has a holiday from today up to 90 days ahead, both ends included:
    // 90 does not prompt and 91 does. An empty set never prompts, though it has no coming holiday
    // either.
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
        use_holidays(c.dates);
        // A new tab stands for a new run of the manager; with the old one, the flag of an earlier
        // case would silence the later ones.
        make_tab();
        refresh().check_holiday_file_update_needed();
        // The flag goes up as soon as the question has been asked, even when the answer is no.
        EXPECT_EQ(refresh().holiday_update_warning_shown(), c.prompted);
        ASSERT_EQ(shown().size(), c.prompted ? 1u : 0u);
        if (c.prompted) {
            EXPECT_EQ(shown()[0].owner, nullptr);
            EXPECT_EQ(shown()[0].kind, MessageKind::yes_no);
            EXPECT_EQ(shown()[0].title, "祝日ファイル更新の確認");
            EXPECT_EQ(shown()[0].text, holiday_refresh_prompt_text());
        }
        // The second check covers both kinds of case: a prompt is not repeated, and a set that
        // needed none still needs none.
        refresh().check_holiday_file_update_needed();
        EXPECT_EQ(shown().size(), c.prompted ? 1u : 0u) << "never twice";
        EXPECT_TRUE(progress_.opened.empty());
    }
}

TEST_F(KaironHolidayRefreshTest, APromptThatStoppedEarlyCanStillComeAfterAnotherFileIsRead) {
    // An empty set ends the check before any question and leaves the flag down, so the outdated
    // file read next can still prompt. The no to that prompt then holds for the third file too.
    use_holidays({});
    HolidayTab& tab = make_tab();
    refresh().check_holiday_file_update_needed();
    EXPECT_TRUE(shown().empty());
    use_holidays({add_days(today, -100)});  // an outdated file chosen later
    tab.load_holiday_file(true);
    messages_.next_answer = MessageResult::no;
    refresh().check_holiday_file_update_needed();
    EXPECT_EQ(shown().size(), 1u);
    use_holidays({add_days(today, -200)});  // and another: not asked again after "no"
    tab.load_holiday_file(true);
    refresh().check_holiday_file_update_needed();
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(KaironHolidayRefreshTest, YesToThePromptDownloadsWithoutTheConfirmationQuestion) {
    make_tab();
    // The fixture's only date, 2020-01-01, is outdated. The prompt is the one message, and the
    // progress window opens right after it, so no second question came between.
    refresh().check_holiday_file_update_needed();
    ASSERT_EQ(shown().size(), 1u);
    ASSERT_NE(progress_.showing(), nullptr);
    background_.finish_all();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].title, "更新完了");
    EXPECT_TRUE(refresh().holiday_update_warning_shown());
}

TEST_F(KaironHolidayRefreshTest, ThePromptWaitsWhileAnUpdateIsUnderWay) {
    make_tab();
    refresh().update_holiday_file_from_cabinet_office(true);
    // The set is outdated, so only the running update holds the prompt back. The flag stays down,
    // which leaves a later check free to ask.
    refresh().check_holiday_file_update_needed();
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_FALSE(refresh().holiday_update_warning_shown());
}

// A refresh that goes with its tab (the manager ending) takes its pending prompts with it.
TEST_F(KaironHolidayRefreshTest, APendingPromptGoesWithTheRefresh) {
    make_tab();
    // The set is outdated, so a timer that outlived the tab would ask its question at 800 ms, well
    // within the 1000 ms that pass below.
    refresh().schedule_prompt(800);
    tab_.reset();
    timers_.advance(1000);
    EXPECT_TRUE(shown().empty());
}

}  // namespace
}  // namespace kairon
