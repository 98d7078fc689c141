// The holiday tab: a chosen file with its messages, the folder, the summary texts, the refresh
// prompt's moments and the update buttons.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

class HolidayTabTest : public KaironAppTest {
protected:
    std::string write_holidays(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(config_dir());
        std::ofstream(config_dir() / name, std::ios::binary) << content;
        return path_to_utf8(config_dir() / name);
    }
};

TEST_F(HolidayTabTest, AChosenFileIsReadWithItsMessagesAndMarksTheSettingsChanged) {
    KaironApp& app = start();
    struct Case {
        const char* label;
        std::optional<std::string> content;  // nothing: no such file
        const char* title;
        std::string text;
        std::size_t holidays;
    };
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
        screen_.chosen_file = path;
        const int before = screen_.summary_refreshes;
        app.holiday_tab().select_holiday_file();
        EXPECT_EQ(app.settings().holiday_file.get(), path) << c.label;
        const Shown* box = screen_.last(c.title);
        ASSERT_NE(box, nullptr) << c.label;
        EXPECT_EQ(box->text, c.content ? c.text : "指定された祝日ファイルが見つかりません: " + path) << c.label;
        EXPECT_EQ(app.holiday_tab().holidays().size(), c.holidays) << c.label;
        EXPECT_TRUE(app.changes().settings_changed()) << c.label;
        EXPECT_EQ(screen_.summary_refreshes, before) << c.label << ": a chosen file leaves the summary as it was";
        screen_.shown.clear();
    }
}

TEST_F(HolidayTabTest, ACancelledChoiceChangesNothing) {
    KaironApp& app = start();
    const std::string before = app.settings().holiday_file.get();
    screen_.chosen_file.reset();
    app.holiday_tab().select_holiday_file();
    EXPECT_EQ(app.settings().holiday_file.get(), before);
    EXPECT_FALSE(app.changes().settings_changed());
    EXPECT_TRUE(screen_.shown.empty());
}

TEST_F(HolidayTabTest, TheFolderOpenedIsTheFilesOrTheDefaultOrTheProgramsAndIsCreated) {
    KaironApp& app = start();
    app.settings().holiday_file.set(path_to_utf8(scratch_.path() / "new" / "deep" / "h.csv"));
    app.holiday_tab().open_holiday_folder();
    app.settings().holiday_file.set("");
    app.holiday_tab().open_holiday_folder();
    app.settings().holiday_file.set("h.csv");
    app.holiday_tab().open_holiday_folder();
    ASSERT_EQ(screen_.opened_folders.size(), 3u);
    EXPECT_EQ(screen_.opened_folders[0], scratch_.path() / "new" / "deep");
    EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() / "new" / "deep"));
    EXPECT_EQ(screen_.opened_folders[1], config_dir());
    EXPECT_EQ(screen_.opened_folders[2], app_dir());

    screen_.folder_error = "The system cannot find the path specified";
    app.holiday_tab().open_holiday_folder();
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "フォルダを開けませんでした: The system cannot find the path specified");
}

TEST_F(HolidayTabTest, TheSummaryTextsCountDuplicatesAndSpanTheYears) {
    write_settings("{\"holiday_file\": " + nlohmann::json(write_holidays("h.csv", "2026/1/1\r\n2026/1/1\r\n2030-12-31\r\n")).dump() + "}");
    KaironApp& app = start();
    EXPECT_EQ(app.holiday_tab().get_holiday_count_text(), "登録件数：3日分");
    EXPECT_EQ(app.holiday_tab().get_holiday_year_text(), "対象年：2026年 - 2030年");
    app.settings().holiday_file.set(path_to_utf8(config_dir() / "none.csv"));
    app.holiday_tab().load_holiday_file(true);
    EXPECT_EQ(app.holiday_tab().get_holiday_count_text(), "登録件数：0日分");
    EXPECT_EQ(app.holiday_tab().get_holiday_year_text(), "対象年：祝日データなし");
}

TEST_F(HolidayTabTest, ThePromptComes800msAfterTheFirstBuildForAnOutdatedFile) {
    write_settings("{\"holiday_file\": " + nlohmann::json(write_holidays("old.csv", "2026/9/6,x\r\n")).dump() + "}");
    KaironApp& app = start();
    timers_.advance(MANAGER_HOLIDAY_PROMPT_DELAY_MS - 1);
    EXPECT_EQ(screen_.last("祝日ファイル更新の確認"), nullptr);
    screen_.answers = {MessageResult::no};
    timers_.advance(1);
    ASSERT_NE(screen_.last("祝日ファイル更新の確認"), nullptr);
    EXPECT_TRUE(app.holiday_tab().refresh().holiday_update_warning_shown());
    EXPECT_TRUE(https_->requests.empty());
}

TEST_F(HolidayTabTest, AChosenOutdatedFileBringsThePrompt100msAfterItsMessage) {
    KaironApp& app = start();
    timers_.advance(MANAGER_HOLIDAY_PROMPT_DELAY_MS);  // no file: no prompt, and the flag stays clear
    EXPECT_FALSE(app.holiday_tab().refresh().holiday_update_warning_shown());
    screen_.chosen_file = write_holidays("old.csv", "2025/1/1,x\r\n");
    app.holiday_tab().select_holiday_file();
    ASSERT_NE(screen_.last("読み込み完了"), nullptr);
    EXPECT_EQ(screen_.last("祝日ファイル更新の確認"), nullptr);
    screen_.answers = {MessageResult::no};
    timers_.advance(HOLIDAY_READ_FOLLOW_UP_MS);
    EXPECT_NE(screen_.last("祝日ファイル更新の確認"), nullptr);
}

TEST_F(HolidayTabTest, TheUpdateButtonsDownloadIntoTheHolidayFileAndRefreshTheSummary) {
    KaironApp& app = start();
    const std::vector<std::string> urls = make_holiday_csv_urls();
    https_->serve(urls[1], "国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n");
    screen_.answers = {MessageResult::yes};
    app.holiday_tab().refresh().update_holiday_file_from_cabinet_office(true);
    EXPECT_TRUE(app.holiday_tab().refresh().is_updating());
    background_.finish_all();
    ASSERT_NE(screen_.last("更新完了"), nullptr);
    EXPECT_NE(screen_.last("更新完了")->text.find("取得元: " + urls[1]), std::string::npos);
    EXPECT_EQ(app.holiday_tab().holidays().size(), 1u);
    EXPECT_EQ(screen_.summary_refreshes, 1);
    EXPECT_EQ(read_bytes(config_dir() / "syukujitsu.csv"), "\xEF\xBB\xBF国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n");
}

}  // namespace
}  // namespace kairon::test
