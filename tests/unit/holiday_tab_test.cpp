// The holiday tab on its own, with a view of its own: a chosen file with its messages, the
// folder, the summary and status texts, the prompt after a chosen file and the update buttons.
// The settings' values are watched by a change tracker, as in the manager, so that a new setting
// marks.
#include "holiday_tab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "holiday_fakes.h"
#include "manager_fakes.h"
#include "paths.h"
#include "scratch_dir.h"

namespace kairon::test {
namespace {

// Takes the place of the tab's window: it counts or records what the tab asks for and answers with
// the values that a test has set.
class RecordingHolidayView : public HolidayTabScreen {
public:
    void refresh_holiday_summary() override { ++summary_refreshes; }
    // No value stands for a file dialog that the user cancelled.
    std::optional<std::string> ask_holiday_file() override { return chosen_file; }
    // The folder is recorded even when folder_error makes the call fail; an empty folder_error
    // means that it was opened.
    ErrorText open_folder(const std::filesystem::path& folder) override {
        opened_folders.push_back(folder);
        return folder_error;
    }

    int summary_refreshes = 0;
    std::optional<std::string> chosen_file;
    std::vector<std::filesystem::path> opened_folders;
    ErrorText folder_error;
};

class HolidayTabAloneTest : public ::testing::Test {
protected:
    HolidayTabAloneTest() {
        // Comes first because write_holidays() opens its files in this folder, and an ofstream
        // does not create missing folders.
        std::filesystem::create_directories(config_dir());
        // An empty setting reads as the default file, as the manager's start-up leaves it.
        settings_.holiday_file.set(path_to_utf8(tab_.default_csv_path()));
        // Called after the default path is set, so that this first value does not count as a
        // change; the test of a cancelled choice relies on it.
        changes_.setup_trace_for_changes();
    }

    std::filesystem::path config_dir() const { return scratch_.path() / "Kairon"; }
    std::filesystem::path app_dir() const { return scratch_.path() / "app"; }
    std::string write_holidays(const std::string& name, const std::string& content) const {
        // Binary keeps each \r\n as written, where text mode on Windows would make it \r\r\n. The
        // unnamed stream closes at the end of the statement, so the file is complete before its
        // path is returned.
        std::ofstream(config_dir() / name, std::ios::binary) << content;
        return path_to_utf8(config_dir() / name);
    }

    ScratchDir scratch_;
    FakeClock clock_{start_time};
    FakeTimers timers_{clock_};
    FakeConsole console_;
    testing::FakeBackgroundTasks background_;
    testing::FakeDownloadProgressScreen progress_;
    std::shared_ptr<testing::FakeHttpsClient> https_ = std::make_shared<testing::FakeHttpsClient>();
    testing::FakeMessageBoxes messages_;
    HistoryWriter history_{config_dir(), clock_, console_};
    EditableSettings settings_;
    ChangeTracker changes_{settings_};
    HolidayTab tab_{settings_, changes_, config_dir() / DEFAULT_CSV_PATH_FILENAME, app_dir(),
                    HolidayTabServices{clock_, messages_,
                                       HolidayUpdateServices{timers_, background_, progress_, https_, make_holiday_csv_urls()},
                                       history_}};
    RecordingHolidayView view_;
    // Declared last and therefore destroyed first: the view is unbound while both the tab and the
    // view still exist.
    PortBinding<HolidayTabScreen> shown_{tab_.screen(), view_};
};

TEST_F(HolidayTabAloneTest, AChosenFileIsReadWithItsMessagesAndMarksTheSettingsChanged) {
    struct Case {
        const char* label;
        std::optional<std::string> content;  // nothing: no such file
        const char* title;
        std::string text;
        std::size_t holidays;
    };
    // In the first case the heading is skipped and the three dated lines count, 2026/1/1 twice,
    // which gives 3 entries. The years run from the earliest to the latest date.
    const Case cases[] = {
        {"dates", std::string("国民の祝日・休日月日,国民の祝日・休日名称\r\n2026/1/1,元日\r\n2027/1/1,元日\r\n2026/1/1,元日\r\n"),
         "読み込み完了", "祝日ファイルの読み込みが完了しました。\n登録された祝日: 3日分\n対象年: 2026年 - 2027年", 3},
        {"no dates", std::string("名前だけ\r\n"), "読み込みエラー",
         "祝日ファイルの読み込み中にエラーが発生しました。\nファイル形式を確認してください。\nエラー: 有効な祝日データが見つかりませんでした。", 0},
        {"missing", std::nullopt, "ファイルが見つかりません", "", 0},
    };
    for (const Case& c : cases) {
        const std::string path = c.content ? write_holidays(std::string(c.label) + ".csv", *c.content)
                                            : path_to_utf8(config_dir() / "missing.csv");
        view_.chosen_file = path;
        const int before = view_.summary_refreshes;
        // A successful read also sets a timer for the update prompt, but the timers never advance
        // here, so no prompt joins the messages.
        tab_.select_holiday_file();
        // The path is taken over even when the file is missing or holds no dates.
        EXPECT_EQ(settings_.holiday_file.get(), path) << c.label;
        const testing::ShownMessage* box = messages_.last(c.title);
        ASSERT_NE(box, nullptr) << c.label;
        // The text for a missing file contains the scratch path, known only at run time, so it is
        // put together here and not in the table.
        EXPECT_EQ(box->text, c.content ? c.text : "指定された祝日ファイルが見つかりません: " + path) << c.label;
        // The cases share one tab, so the 0 after the first case's 3 shows that a failed read
        // empties the set and does not keep the old holidays.
        EXPECT_EQ(tab_.holidays().size(), c.holidays) << c.label;
        EXPECT_TRUE(changes_.settings_changed()) << c.label;
        EXPECT_EQ(view_.summary_refreshes, before) << c.label << ": a chosen file leaves the summary as it was";
        messages_.messages.clear();
    }
}

TEST_F(HolidayTabAloneTest, ACancelledChoiceChangesNothing) {
    const std::string before = settings_.holiday_file.get();
    view_.chosen_file.reset();
    tab_.select_holiday_file();
    EXPECT_EQ(settings_.holiday_file.get(), before);
    EXPECT_FALSE(changes_.settings_changed());
    EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(HolidayTabAloneTest, TheFolderOpenedIsTheFilesOrTheDefaultOrTheProgramsAndIsCreated) {
    // Neither "new" nor "deep" exists yet; opening has to create both levels.
    settings_.holiday_file.set(path_to_utf8(scratch_.path() / "new" / "deep" / "h.csv"));
    tab_.open_holiday_folder();
    // An empty setting falls back to the folder of the default file.
    settings_.holiday_file.set("");
    tab_.open_holiday_folder();
    // A bare file name has no folder of its own, so the program's folder is opened.
    settings_.holiday_file.set("h.csv");
    tab_.open_holiday_folder();
    ASSERT_EQ(view_.opened_folders.size(), 3u);
    EXPECT_EQ(view_.opened_folders[0], scratch_.path() / "new" / "deep");
    EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() / "new" / "deep"));
    EXPECT_EQ(view_.opened_folders[1], config_dir());
    EXPECT_EQ(view_.opened_folders[2], app_dir());

    // A refusal by the view ends in an error box that carries the view's text after the colon.
    view_.folder_error = "The system cannot find the path specified";
    tab_.open_holiday_folder();
    ASSERT_NE(messages_.last("エラー"), nullptr);
    EXPECT_EQ(messages_.last("エラー")->text, "フォルダを開けませんでした: The system cannot find the path specified");
}

TEST_F(HolidayTabAloneTest, TheSummaryTextsCountDuplicatesAndSpanTheYears) {
    // Three entries, as a repeated date counts again, and a date written with hyphens is read like
    // one with slashes.
    settings_.holiday_file.set(write_holidays("h.csv", "2026/1/1\r\n2026/1/1\r\n2030-12-31\r\n"));
    tab_.load_holiday_file(true);
    EXPECT_EQ(tab_.get_holiday_count_text(), "登録件数：3日分");
    EXPECT_EQ(tab_.get_holiday_year_text(), "対象年：2026年 - 2030年");
    // Loading a missing file clears the three entries, and without entries the year text has no
    // span to show.
    settings_.holiday_file.set(path_to_utf8(config_dir() / "none.csv"));
    tab_.load_holiday_file(true);
    EXPECT_EQ(tab_.get_holiday_count_text(), "登録件数：0日分");
    EXPECT_EQ(tab_.get_holiday_year_text(), "対象年：祝日データなし");
}

TEST_F(HolidayTabAloneTest, TheHolidayStatusFollowsThePathAndTheSet) {
    // The setting names the default file, which nothing has written yet.
    EXPECT_EQ(tab_.get_holiday_status(), (ColoredText{"祝日ファイルが見つかりません", "#c62828"}));
    struct Case {
        const char* content;
        ColoredText status;
    };
    // The clock stands on 2026/12/15, so 2027/3/15 is day 90 and still counts, while 2027/3/16 is
    // day 91 and does not. Yesterday's entry is too old and today's is enough. A file without
    // dates gets the red text, not the advice to update.
    const Case cases[] = {
        {"祝日\r\n", {"祝日データを読み込めません", "#c62828"}},
        {"2027/3/15,x\r\n", {"90日先まで祝日データあり", "#2e7d32"}},   // 90 days ahead
        {"2027/3/16,x\r\n", {"祝日ファイルの更新をおすすめします", "#b36b00"}},
        {"2026/12/14,x\r\n", {"祝日ファイルの更新をおすすめします", "#b36b00"}},
        {"2026/12/15,x\r\n", {"90日先まで祝日データあり", "#2e7d32"}},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same h.csv, so the path stays equal and only a fresh read can
        // change the status.
        settings_.holiday_file.set(write_holidays("h.csv", c.content));
        tab_.load_holiday_file(true);
        EXPECT_EQ(tab_.get_holiday_status(), c.status) << c.content;
    }
}

// The manager schedules the prompt after its first build; a prompt that found no file leaves the
// way open for the one that a chosen file brings.
TEST_F(HolidayTabAloneTest, AChosenOutdatedFileBringsThePrompt100msAfterItsMessage) {
    tab_.refresh().schedule_prompt(MANAGER_HOLIDAY_PROMPT_DELAY_MS);
    timers_.advance(MANAGER_HOLIDAY_PROMPT_DELAY_MS);  // no file: no prompt, and the flag stays clear
    EXPECT_FALSE(tab_.refresh().holiday_update_warning_shown());
    // The only entry lies before the clock's day, so the set is not empty but has nothing in the
    // next 90 days, which makes the prompt due.
    view_.chosen_file = write_holidays("old.csv", "2025/1/1,x\r\n");
    tab_.select_holiday_file();
    ASSERT_NE(messages_.last("読み込み完了"), nullptr);
    // Only the message about the read is there so far; the prompt waits for its timer.
    EXPECT_EQ(messages_.last("祝日ファイル更新の確認"), nullptr);
    // Set before the timer runs, because the fake box answers at once; "no" keeps the prompt from
    // starting a download.
    messages_.next_answer = MessageResult::no;
    timers_.advance(HOLIDAY_READ_FOLLOW_UP_MS);
    EXPECT_NE(messages_.last("祝日ファイル更新の確認"), nullptr);
}

TEST_F(HolidayTabAloneTest, TheUpdateButtonsDownloadIntoTheHolidayFileAndRefreshTheSummary) {
    const std::vector<std::string> urls = make_holiday_csv_urls();
    // The first address has no answer and gives a 404, so the file has to come from the second.
    https_->serve(urls[1], "国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n");
    messages_.next_answer = MessageResult::yes;
    tab_.refresh().update_holiday_file_from_cabinet_office(true);
    EXPECT_TRUE(tab_.refresh().is_updating());
    // Runs both transfers, the second of which is queued only when the first has failed.
    background_.finish_all();
    ASSERT_NE(messages_.last("更新完了"), nullptr);
    EXPECT_NE(messages_.last("更新完了")->text.find("取得元: " + urls[1]), std::string::npos);
    // The one holiday comes from the file just written, which the tab has read again.
    EXPECT_EQ(tab_.holidays().size(), 1u);
    // Unlike a chosen file, an update does refresh the summary, and exactly once.
    EXPECT_EQ(view_.summary_refreshes, 1);
    // The target is the path in the setting, here the default file, which did not exist before.
    // The heading line is kept and the mark is put in front.
    EXPECT_EQ(read_bytes(config_dir() / "syukujitsu.csv"), "\xEF\xBB\xBF国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n");
}

}  // namespace
}  // namespace kairon::test
