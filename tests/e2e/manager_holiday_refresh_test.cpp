// The manager's holiday file download against a local HTTPS server that each test starts itself.
#include <thread>

#include "https_test_server.h"
#include "manager_fixture.h"

namespace e2e {
namespace {

// Its one date is long past, so no holiday falls within the next 90 days and the manager has a
// reason to ask for an update.
const std::string outdated_file = "国民の祝日・休日月日,国民の祝日・休日名称\r\n2020/1/1,元日\r\n";
// The UTF-8 byte order mark, expected at the start of the file the manager writes.
const std::string bom = "\xEF\xBB\xBF";

// A window can exist before its content is drawn, so a short pause comes before the picture.
void save_when_painted(HWND window, const std::wstring& name) {
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(save_screenshot(window, screenshot_file(name))) << narrow(name);
}

class ManagerHolidayRefreshTest : public ManagerTest {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test here starts without a
        // server it can use.
        if (!local_https_server_available()) GTEST_SKIP() << "the local HTTPS server needs Wine, python3 and openssl";
    }
    std::filesystem::path holiday_file() const { return config_dir() / L"syukujitsu.csv"; }
    std::filesystem::path cabinet_office_file() const {
        return std::filesystem::path(env(L"KAIRON_SHARED_DATA_DIR")) / L"syukujitsu.csv";
    }

    // Keeps the process together with its window; callers must check the window for null, since
    // the wait for it may have failed.
    struct Started {
        Process manager;
        HWND window;
    };
    // The manager with no password and a holiday file, pointed at the server.
    Started start_pointed_at(const LocalHttpsServer& server, const std::string& holidays) {
        std::filesystem::create_directories(config_dir());
        write_file(holiday_file(), holidays);
        setting_.emplace(server);
        Process manager = start_manager();
        const HWND window = wait_for_main_window(manager);
        return {std::move(manager), window};
    }

    // The button's flow: the confirmation question answered yes.
    void press_update(HWND window, const Process& manager) {
        click(find_child_by_text(window, L"祝日ファイル更新"));
        const HWND question = wait_for_message_box(L"祝日ファイル更新", 10s, manager.pid());
        ASSERT_NE(question, nullptr) << manager.output();
        EXPECT_EQ(message_box_text(question),
                  L"内閣府のホームページから祝日CSVファイルをダウンロードして、現在の祝日ファイルを更新します。\n\n現在の祝日ファイルは上書きされます。実行しますか？");
        press_message_box_button(question, IDYES);
    }

    // As a member it exists before the test body starts a manager, and it is destroyed only after
    // the body's process object.
    StoredPassword no_password_{""};
    std::optional<HolidayServerSetting> setting_;
};

TEST_F(ManagerHolidayRefreshTest, TheSecondAddressServesAFileInCodePage932WhichIsWrittenAsUtf8) {
    LocalHttpsServer server;
    // The first address fails with 404, so a success can come only from the second one.
    server.set_routes({{std::string(holiday_first_path), Route{.status = 404}},
                       {std::string(holiday_second_path), Route{.body_file = cabinet_office_file()}}});
    // A file with coming holidays: no prompt at start.
    auto [manager, window] = start_pointed_at(server, "2099/1/1,x\r\n");
    ASSERT_NE(window, nullptr);
    press_update(window, manager);
    const HWND done = wait_for_message_box(L"更新完了", 60s, manager.pid());
    ASSERT_NE(done, nullptr) << manager.output() << server.log();
    const std::wstring text = message_box_text(done);
    // The prefix ends before the count and the year check before the last year, so newer data
    // still passes, while the ending must name the second address as the source.
    EXPECT_EQ(text.rfind(L"祝日CSVを更新しました。\n\n保存先: " + holiday_file().wstring() + L"\n登録件数: ", 0), 0u) << narrow(text);
    EXPECT_NE(text.find(L"\n対象年: 1955年 - "), std::wstring::npos) << narrow(text);
    EXPECT_TRUE(text.ends_with(L"\n取得元: " + widen(server.url(holiday_second_path)))) << narrow(text);
    save_when_painted(done, L"kairon_holiday_done.png");
    press_message_box_button(done, IDOK);

    const std::string written = read_file(holiday_file());
    // The served file is in code page 932, so finding the header and first row as UTF-8 after the
    // mark shows that the text was converted and not just copied.
    EXPECT_TRUE(written.starts_with(bom + "国民の祝日・休日月日,国民の祝日・休日名称\r\n1955/1/1,元日\r\n")) << written.substr(0, 80);
    // The exact list fixes both the order and the number of requests: each address is asked once,
    // the first one before the second.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{std::string(holiday_first_path), std::string(holiday_second_path)}));
    EXPECT_TRUE(poll_until([&] {
        for (const std::wstring& shown : child_texts(window)) {
            if (shown == L"90日先まで祝日データあり") return true;
        }
        return false;
    }, 5s)) << "the basic tab's holiday line is refreshed";
}

TEST_F(ManagerHolidayRefreshTest, WhenNoAddressServesAValidFileBothAreListedAndTheFileStays) {
    LocalHttpsServer server;
    // The first answer comes slowly, while the progress window is on the screen.
    server.set_routes({{std::string(holiday_first_path), Route{.body = "<html>no dates here</html>", .delay_seconds = 3}},
                       {std::string(holiday_second_path), Route{.status = 500}}});
    auto [manager, window] = start_pointed_at(server, "2099/1/1,x\r\n");
    ASSERT_NE(window, nullptr);
    press_update(window, manager);
    const HWND progress = wait_for_window(L"祝日ファイルのダウンロード", 10s, manager.pid());
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(is_enabled(window)) << "the main window takes no input while the download runs";
    save_when_painted(progress, L"kairon_holiday_progress.png");
    const HWND error = wait_for_message_box(L"更新エラー", 60s, manager.pid());
    ASSERT_NE(error, nullptr) << manager.output() << server.log();
    const std::wstring text = message_box_text(error);
    const std::wstring first = widen(server.url(holiday_first_path));
    const std::wstring second = widen(server.url(holiday_second_path));
    // Each address is followed by an indented reason whose wording is left open; only the layout
    // and the order of the two addresses are fixed.
    EXPECT_EQ(text.rfind(L"内閣府CSVのダウンロードまたは読み込みに失敗しました。\n\n" + first + L"\n  ", 0), 0u) << narrow(text);
    EXPECT_NE(text.find(L"\n\n" + second + L"\n  "), std::wstring::npos) << narrow(text);
    save_when_painted(error, L"kairon_holiday_error.png");
    press_message_box_button(error, IDOK);
    // The old content must be unchanged to the byte, so a failed download may not have touched the
    // file.
    EXPECT_EQ(read_file(holiday_file()), "2099/1/1,x\r\n");
}

TEST_F(ManagerHolidayRefreshTest, AnOutdatedFileBringsThePromptOnceAfterTheWindowIsBuilt) {
    LocalHttpsServer server;
    auto [manager, window] = start_pointed_at(server, outdated_file);
    ASSERT_NE(window, nullptr);
    const HWND prompt = wait_for_message_box(L"祝日ファイル更新の確認", 10s, manager.pid());
    ASSERT_NE(prompt, nullptr) << manager.output();
    EXPECT_EQ(message_box_text(prompt),
              L"現在の祝日ファイルには、今日から90日先までの祝日が登録されていません。\n祝日ファイルが古くなっている可能性があります。\n\n内閣府のホームページから最新の祝日CSVファイルをダウンロードして更新しますか？");
    save_when_painted(prompt, L"kairon_holiday_prompt.png");
    press_message_box_button(prompt, IDNO);
    // The press is posted: the box goes when the manager has taken it, not at once.
    ASSERT_TRUE(wait_for_window_gone(prompt, 10s));
    // The prompt is gone by now, so the answer no has been handled, and it must not have led to a
    // download.
    EXPECT_TRUE(server.requests().empty());
    // Another outdated file read through the holiday tab brings no second prompt.
    const HWND tabs = find_child_by_class(window, L"SysTabControl32");
    select_tab(tabs, 2);
    // A null result is the pass here, so the full two seconds are spent waiting.
    EXPECT_EQ(wait_for_message_box(L"祝日ファイル更新の確認", 2s, manager.pid()), nullptr);
}

}  // namespace
}  // namespace e2e
