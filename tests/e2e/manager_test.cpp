/*
 * Drives a real manager process through its windows and checks what it shows, what it writes and
 * whether it starts the monitor. Each test sets the stored password first, then any settings or
 * token file it needs, and only then starts the manager. The windows belong to another process, so
 * the effect of a key or click is mostly awaited by polling with a time limit instead of being
 * read at once. Launches of the monitor are read from ovix_starts(): its size counts them, and an
 * entry holds the arguments of one launch.
 */
#include "manager_fixture.h"

#include <commctrl.h>

namespace e2e {
namespace {

// The same value goes into the token file and onto the command line, so the two match in both
// token tests. What sets those tests apart is the number given to write_token_file, 2.0 or 500.0.
const std::string token(43, 'k');

HWND main_tabs(HWND main_window) { return find_child_by_class(main_window, L"SysTabControl32"); }

// The countdown's seconds: the one entry shown on the basic tab.
HWND countdown_entry(HWND main_window) {
    // Carries the result through the LPARAM, because a callback for EnumChildWindows must be a
    // lambda without captures. It can live on the stack: the enumeration has ended before the
    // function goes on.
    struct Search {
        HWND found = nullptr;
        int count = 0;
    } search;
    EnumChildWindows(
        main_window,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            // EnumChildWindows also reaches nested and hidden children, so the visibility test is
            // what keeps out entries on tabs that are not shown. Window class names ignore case,
            // hence the comparison that does too.
            if (_wcsicmp(class_name(child).c_str(), L"Edit") == 0 && is_visible(child)) {
                s->found = child;
                ++s->count;
            }
            // Going on after a hit is needed for the count: stopping here would hide a second
            // visible entry.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // With no entry or with several the answer is null, so that a test does not type into an
    // arbitrary one.
    return search.count == 1 ? search.found : nullptr;
}

bool has_text(HWND window, const std::wstring& text) { return find_child_by_text(window, text) != nullptr; }

TEST_F(ManagerTest, ASecondStartExitsAtOnceAndLeavesTheFirstOpen) {
    StoredPassword none("");
    Process first = start_manager();
    const HWND window = wait_for_main_window(first);
    ASSERT_NE(window, nullptr) << first.output();
    Process second = start_manager();
    // wait_exit gives an empty optional when the time runs out, so this comparison fails for a
    // process that still runs as well as for an exit code other than 0.
    EXPECT_EQ(second.wait_exit(20s), std::optional<DWORD>(0));
    EXPECT_TRUE(second.wait_for_output("Another instance is already running. Exiting.", 5s)) << second.output();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(is_visible(window));
    close_window(window);
    EXPECT_EQ(first.wait_exit(20s), std::optional<DWORD>(0)) << "no unsaved changes: it ends at once";
}

TEST_F(ManagerTest, EveryTabIsBuiltWithItsSidebarAndTheSaveBar) {
    StoredPassword none("");
    Process manager = start_manager();
    const HWND window = wait_for_main_window(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    const HWND tabs = main_tabs(window);
    ASSERT_NE(tabs, nullptr);
    // The message carries no pointer, so it can be sent as it is to a control of another process.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 5);
    EXPECT_TRUE(has_text(window, L"✓ 設定は保存済みです"));
    EXPECT_TRUE(has_text(window, L"保存して監視を開始"));
    RECT client{};
    GetClientRect(window, &client);
    const UINT dpi = GetDpiForWindow(window);
    // The client area's left and top are 0, so right and bottom are its width and height. The size
    // is fixed at 96 dpi and scaled from there: at 120 dpi 1020 by 720 becomes 1275 by 900.
    EXPECT_EQ(client.right, MulDiv(1020, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(720, static_cast<int>(dpi), 96));

    // The rows stand in the order of the tabs, because the loop below uses one index for both the
    // tab and its row. A new tab needs a row at its place, and a change to the loop's bound and to
    // the count expected above.
    const struct {
        const wchar_t* file;
        std::vector<std::wstring> texts;
    } tabs_and_texts[] = {
        {L"kairon_tab_basic.png",
         {L"監視", L"Windowsログイン時に監視を開始", L"PCロック", L"スリープ", L"シャットダウン", L"カウントダウン終了まで",
          L"テストカウントダウン開始", L"※テストの中止にパスワードは不要です", L"祝日ファイル更新", L"祝日ファイルが見つかりません",
          L"設定・変更", L"未設定", L"有効ルール：0件", L"次の制限：--:--"}},
        {L"kairon_tab_rules.png",
         {L"制限ルール", L"曜日と時間帯を組み合わせて、PC利用を制限します。", L"上へ", L"下へ", L"+ ルールを追加", L"選択", L"有効",
          L"曜日設定", L"時間帯・制限（※日またぎ対応）"}},
        {L"kairon_tab_holidays.png",
         {L"現在のファイル", L"参照", L"フォルダを開く", L"登録件数：0日分", L"対象年：祝日データなし", L"例：2026/1/1,元日"}},
        {L"kairon_tab_history.png",
         {L"概要（過去7日間）", L"制限時間到達：0回", L"Kairon以外での設定変更：0回", L"履歴", L"CSVに書き出す", L"履歴を消去",
          L"未設定", L"有効ルール：0件"}},
        {L"kairon_tab_about.png",
         {L"Version 1.4", L"匿名アンケート", L"2025/12/03 ver 1.0.0 初版リリース", L"指定した曜日・時間帯にPCロック、スリープ、シャットダウンを実行します。"}},
    };
    for (int index = 0; index < 5; ++index) {
        select_tab(tabs, index);
        // Stops the test if the tab did not change, since the texts would then be looked for on
        // the wrong page.
        ASSERT_TRUE(poll_until([&] { return selected_tab(tabs) == index; }, 5s));
        for (const std::wstring& text : tabs_and_texts[index].texts) {
            const HWND control = find_child_by_text(window, text);
            // Finding the text is not enough, as controls of a page that is not shown may exist
            // too; the control must also be visible.
            EXPECT_TRUE(control != nullptr && is_visible(control)) << narrow(text) << " on tab " << index;
        }
        // The checks above do not tell whether painting is done, so the picture waits a fixed
        // time.
        Sleep(300);
        save_screenshot(window, screenshot_file(tabs_and_texts[index].file));
    }
}

TEST_F(ManagerTest, TheGateRefusesAWrongPasswordAndOpensForTheRightOne) {
    StoredPassword stored("合言葉");
    Process manager = start_manager();
    const HWND dialog = wait_for_window(L"パスワード認証", 20s, manager.pid());
    ASSERT_NE(dialog, nullptr) << manager.output();
    EXPECT_TRUE(has_text(dialog, L"Kaironを起動するにはパスワードを入力してください。"));
    // Looked up while the dialog is still unanswered; after the right password the same window is
    // expected to appear.
    EXPECT_EQ(find_window(manager_title, manager.pid()), nullptr) << "no main window before the gate";
    const HWND entry = find_child_by_class(dialog, L"Edit");
    ASSERT_NE(entry, nullptr);
    save_screenshot(dialog, screenshot_file(L"kairon_gate.png"));

    type_text(entry, L"違う");
    press_return(entry);
    EXPECT_TRUE(poll_until([&] { return has_text(dialog, L"パスワードが違います。"); }, 15s));
    // The entry must be emptied after a refusal: otherwise the next password would be typed onto
    // the wrong one and the two together refused again.
    EXPECT_EQ(window_text(entry), L"");
    type_text(entry, L"合言葉");
    press_return(entry);
    EXPECT_NE(wait_for_main_window(manager), nullptr) << manager.output();
    // Passing the gate alone starts no monitor.
    EXPECT_TRUE(ovix_starts().empty());
}

TEST_F(ManagerTest, CancellingTheGateEndsTheManager) {
    StoredPassword stored("合言葉");
    Process manager = start_manager();
    const HWND dialog = wait_for_window(L"パスワード認証", 20s, manager.pid());
    ASSERT_NE(dialog, nullptr) << manager.output();
    click(find_child_by_text(dialog, L"キャンセル"));
    const HWND box = wait_for_message_box(L"認証失敗", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    // Cancelling gets the wording of a wrong password, although nothing was typed. The box has to
    // be answered before the exit is awaited.
    EXPECT_EQ(message_box_text(box), L"パスワードが正しくありません。アプリケーションを終了します。");
    press_message_box_button(box, IDOK);
    EXPECT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));
    EXPECT_TRUE(ovix_starts().empty()) << "no hand-off: no monitor to restart";
}

TEST_F(ManagerTest, AFreshUnlockTokenSkipsTheGateAndIsDeleted) {
    StoredPassword stored("合言葉");
    write_token_file(token, 2.0);
    Process manager = start_manager({L"--from-ovix-unlock", L"--unlock-token", widen(token)});
    EXPECT_NE(wait_for_main_window(manager), nullptr) << manager.output();
    // Checked once the main window is there, when a gate would already have been needed.
    EXPECT_EQ(find_window(L"パスワード認証", manager.pid()), nullptr);
    // The token serves for one start: its file is gone by the time the main window is open.
    EXPECT_FALSE(std::filesystem::exists(config_dir() / L"ovix_unlock_auth.json"));
}

TEST_F(ManagerTest, AStaleUnlockTokenAsksAndACancelRestartsTheMonitor) {
    StoredPassword stored("合言葉");
    write_token_file(token, 500.0);
    Process manager = start_manager({L"--from-ovix-unlock", L"--unlock-token", widen(token)});
    const HWND dialog = wait_for_window(L"パスワード認証", 20s, manager.pid());
    ASSERT_NE(dialog, nullptr) << manager.output();
    // A refused token is deleted too, and already while the dialog waits, so it cannot be tried
    // again at a later start.
    EXPECT_FALSE(std::filesystem::exists(config_dir() / L"ovix_unlock_auth.json"));
    click(find_child_by_text(dialog, L"キャンセル"));
    const HWND box = wait_for_message_box(L"認証失敗", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    press_message_box_button(box, IDOK);
    EXPECT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));
    // The same cancel after a plain start expects no launch; here the manager was started with the
    // unlock arguments and has to bring the monitor back. The assertion also guards the access to
    // the first entry below.
    ASSERT_TRUE(poll_until([&] { return ovix_starts().size() == 1; }, 10s)) << manager.output();
    EXPECT_TRUE(ovix_starts()[0].empty()) << "the monitor is started without arguments";
}

// The exact text expected from a save, compared byte for byte: key order, four-space indents, CRLF
// line ends and no line end after the last brace all count. It is also a printf format with one
// %s, so a percent sign added to it would have to be doubled.
const char* const one_rule_file =
    "{\r\n"
    "    \"auto_start\": false,\r\n"
    "    \"holiday_file\": \"C:\\\\Kairon\\\\祝日.csv\",\r\n"
    "    \"countdown_seconds\": %s,\r\n"
    "    \"lock_action\": {\r\n"
    "        \"action_type\": \"sleep\"\r\n"
    "    },\r\n"
    "    \"rules\": [\r\n"
    "        {\r\n"
    "            \"id\": 1,\r\n"
    "            \"name\": \"ルール 1\",\r\n"
    "            \"active\": true,\r\n"
    "            \"start_time\": \"07:05\",\r\n"
    "            \"end_time\": \"22:00\",\r\n"
    "            \"days\": {\r\n"
    "                \"sun\": false,\r\n"
    "                \"mon\": true,\r\n"
    "                \"tue\": true,\r\n"
    "                \"wed\": true,\r\n"
    "                \"thu\": true,\r\n"
    "                \"fri\": true,\r\n"
    "                \"sat\": false,\r\n"
    "                \"hol\": false\r\n"
    "            }\r\n"
    "        }\r\n"
    "    ]\r\n"
    "}";

// Fills in the seconds as text. For auto_start it replaces the first "false" in the file, which
// works because auto_start stands before the days: file_with("30", true) has auto_start true while
// sun, sat and hol stay false. Moving a false value ahead of auto_start would change the wrong
// key.
std::string file_with(const char* seconds, bool auto_start = false) {
    char text[4096];
    std::snprintf(text, sizeof text, one_rule_file, seconds);
    std::string result = text;
    if (auto_start) result.replace(result.find("false"), 5, "true");
    return result;
}

TEST_F(ManagerTest, ASaveWritesTheFileRegistersTheMonitorAndStartsIt) {
    StoredPassword none("");
    SavedRunValue saved_run;
    // A hand-edited time and the monitor's own writing style: the manager writes 07:05.
    std::string edited = file_with("15");
    edited.replace(edited.find("07:05"), 5, "7:5");
    write_settings(edited);
    Process manager = start_manager();
    const HWND window = wait_for_main_window(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    EXPECT_TRUE(has_text(window, L"監視準備中"));
    EXPECT_TRUE(has_text(window, L"有効ルール：1件"));

    const HWND seconds = countdown_entry(window);
    ASSERT_NE(seconds, nullptr);
    EXPECT_EQ(window_text(seconds), L"15");
    // Selecting the 15 first makes the typed digits replace it; otherwise they would be added to
    // it.
    select_all_text(seconds);
    type_text(seconds, L"3x0");  // the letter is refused
    ASSERT_TRUE(poll_until([&] { return window_text(seconds) == L"30"; }, 5s)) << narrow(window_text(seconds));
    EXPECT_TRUE(poll_until([&] { return has_text(window, L"⚠ 未保存の変更があります"); }, 5s));
    // The file was written with auto_start false, so this click turns it on; the click after the
    // first save turns it off again.
    click(find_child_by_text(window, L"Windowsログイン時に監視を開始"));
    save_screenshot(window, screenshot_file(L"kairon_unsaved.png"));

    click(find_child_by_text(window, L"保存して監視を開始"));
    // The launch serves as the sign that the save is through, so the file and the Run value are
    // read only after it.
    ASSERT_TRUE(poll_until([&] { return ovix_starts().size() == 1; }, 15s)) << manager.output();
    // Besides the new seconds and auto_start this proves that the start time read as 7:5 was
    // written back as 07:05.
    EXPECT_EQ(read_file(settings_file()), file_with("30", true));
    // The path is registered in quotes, so that a folder name with a space does not split the
    // command.
    EXPECT_EQ(SavedRunValue::current(), "\"" + narrow(ovix_exe().wstring()) + "\"");
    EXPECT_TRUE(manager.wait_for_output("Starting Ovix.exe at: " + narrow(ovix_exe().wstring()), 5s)) << manager.output();
    EXPECT_TRUE(poll_until([&] { return has_text(window, L"✓ 設定は保存済みです"); }, 5s)) << "the window is rebuilt";
    // and laid out, though it kept its size: the new tabs and boxes have their places.
    const RECT tabs = window_rect(main_tabs(window));
    const RECT log_on = window_rect(find_child_by_text(window, L"Windowsログイン時に監視を開始"));
    EXPECT_GT(tabs.right - tabs.left, 500);
    EXPECT_GT(log_on.bottom - log_on.top, 0);

    // The controls are looked up again by text, because the save rebuilt the window and handles
    // from before it may no longer be valid.
    click(find_child_by_text(window, L"Windowsログイン時に監視を開始"));
    click(find_child_by_text(window, L"保存して監視を開始"));
    // The launches add up over the test, so the second save makes the size 2, not 1.
    ASSERT_TRUE(poll_until([&] { return ovix_starts().size() == 2; }, 15s)) << manager.output();
    EXPECT_EQ(SavedRunValue::current(), std::nullopt) << "log-on start off: the Run value is deleted";
    EXPECT_EQ(read_file(settings_file()), file_with("30"));
}

// Keys that change nothing in the countdown entry are no edit: the settings stay saved, and the
// manager closes without asking.
TEST_F(ManagerTest, KeysThatChangeNothingLeaveTheSettingsSaved) {
    StoredPassword none("");
    write_settings(file_with("15"));
    Process manager = start_manager();
    const HWND window = wait_for_main_window(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    const HWND seconds = countdown_entry(window);
    ASSERT_NE(seconds, nullptr);
    // The click gives the entry the keyboard focus, as a user would before pressing keys there.
    click_at(seconds, {4, 4});
    ASSERT_TRUE(poll_until([&] { return focused_control(window) == seconds; }, 5s));
    // The keys are sent, not posted, so that each comes after the caret was put where it belongs.
    const auto key = [&](UINT virtual_key, wchar_t character) {
        SendMessageW(seconds, WM_KEYDOWN, virtual_key, 1);
        // A key message that is sent bypasses the message loop, where TranslateMessage would make
        // the character, so WM_CHAR has to be sent by hand. Delete has no character and passes 0.
        if (character != 0) SendMessageW(seconds, WM_CHAR, character, 1);
        // Bit 30 says that the key was down before and bit 31 that it is being released, as in a
        // real key-up.
        SendMessageW(seconds, WM_KEYUP, virtual_key, 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    };
    // With the caret at 0 Backspace has nothing before it; with the caret at 2, the end of "15",
    // Delete has nothing after it.
    SendMessageW(seconds, EM_SETSEL, 0, 0);
    key(VK_BACK, L'\b');
    SendMessageW(seconds, EM_SETSEL, 2, 2);
    key(VK_DELETE, 0);
    // There is no change to poll for when nothing should happen, so a fixed wait gives a wrong
    // notice time to appear.
    Sleep(300);
    EXPECT_EQ(window_text(seconds), L"15");
    EXPECT_TRUE(has_text(window, L"✓ 設定は保存済みです"));
    EXPECT_FALSE(has_text(window, L"⚠ 未保存の変更があります"));
    // A real edit still counts.
    key(VK_BACK, L'\b');
    // The caret was still behind the 5, so this Backspace leaves "1", a different value.
    EXPECT_TRUE(poll_until([&] { return has_text(window, L"⚠ 未保存の変更があります"); }, 5s));
    close_window(window);
    ASSERT_NE(wait_for_message_box(L"設定の保存", 10s, manager.pid()), nullptr);
    press_message_box_button(wait_for_message_box(L"設定の保存", 1s, manager.pid()), IDNO);
    EXPECT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));
}

// Built without a survey form's address, the version tab's survey button cannot be pressed.
TEST_F(ManagerTest, WithoutASurveyAddressTheSurveyButtonIsDisabled) {
    StoredPassword none("");
    Process manager = start_manager();
    const HWND window = wait_for_main_window(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    select_tab(main_tabs(window), 4);
    HWND survey = nullptr;
    ASSERT_TRUE(poll_until([&] { return (survey = find_child_by_text(window, L"匿名アンケート")) != nullptr; }, 5s));
    EXPECT_FALSE(is_enabled(survey));
    // click throws for a disabled control instead of quietly doing nothing, so a test cannot take
    // such a click for a success.
    EXPECT_THROW(click(survey), std::runtime_error);
}

TEST_F(ManagerTest, ReturnOnAFocusedButtonPressesIt) {
    StoredPassword none("");
    write_settings(file_with("15"));
    Process manager = start_manager();
    const HWND window = wait_for_main_window(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    const HWND save = find_child_by_text(window, L"保存して監視を開始");
    // The keyboard's way there: Tab until the button has the focus, then Return. Each Tab is
    // pressed once the last one has moved the focus, so that none is pending when it arrives.
    HWND focus = focused_control(window);
    // The limit ends the loop if the Tab order never reaches the button.
    for (int presses = 0; focus != save && presses < 100; ++presses) {
        const HWND before = focus;
        // No control may have the focus at first; the key then goes to the main window.
        press_key(before ? before : window, VK_TAB);
        ASSERT_TRUE(poll_until([&] { return (focus = focused_control(window)) != before; }, 10s)) << presses;
    }
    ASSERT_EQ(focus, save);
    press_return(save);
    // Nothing was edited here: the button saves and starts the monitor even when the settings are
    // unchanged.
    EXPECT_TRUE(poll_until([&] { return ovix_starts().size() == 1; }, 15s)) << manager.output();
}

TEST_F(ManagerTest, TheCloseQuestionKeepsSavesOrDropsTheEdits) {
    StoredPassword none("");
    write_settings(file_with("15"));
    Process manager = start_manager();
    HWND window = wait_for_main_window(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    const HWND seconds = countdown_entry(window);
    select_all_text(seconds);
    type_text(seconds, L"45");
    ASSERT_TRUE(poll_until([&] { return window_text(seconds) == L"45"; }, 5s));

    close_window(window);
    HWND box = wait_for_message_box(L"設定の保存", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box),
              L"設定が変更されています。\n\n「はい」: 設定を**保存して**終了\n「いいえ」: 設定を**保存せずに**終了\n「キャンセル」: 終了を中断");
    save_screenshot(nullptr, screenshot_file(L"kairon_close_question.png"));
    press_message_box_button(box, IDCANCEL);
    // An empty result after one second means that the process is still running.
    EXPECT_FALSE(manager.wait_exit(1s).has_value());
    EXPECT_EQ(window_text(seconds), L"45") << "the edits stay";

    close_window(window);
    box = wait_for_message_box(L"設定の保存", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    press_message_box_button(box, IDNO);
    EXPECT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));
    EXPECT_EQ(read_file(settings_file()), file_with("15")) << "no: the file keeps what was saved";
    EXPECT_TRUE(ovix_starts().empty());

    // Answering no ended the first process, so the third answer needs a new one, with its window
    // and entry looked up afresh. It starts from the 15 still in the file.
    Process again = start_manager();
    window = wait_for_main_window(again);
    ASSERT_NE(window, nullptr) << again.output();
    const HWND entry = countdown_entry(window);
    select_all_text(entry);
    type_text(entry, L"45");
    ASSERT_TRUE(poll_until([&] { return window_text(entry) == L"45"; }, 5s));
    close_window(window);
    box = wait_for_message_box(L"設定の保存", 10s, again.pid());
    ASSERT_NE(box, nullptr);
    press_message_box_button(box, IDYES);
    EXPECT_EQ(again.wait_exit(20s), std::optional<DWORD>(0)) << again.output();
    EXPECT_EQ(read_file(settings_file()), file_with("45"));
    // The monitor is a process of its own and may record its start only after the manager has
    // ended, hence the polling after the exit.
    EXPECT_TRUE(poll_until([&] { return ovix_starts().size() == 1; }, 10s)) << "saved with an enabled rule: the monitor is started";
}

TEST_F(ManagerTest, ASettingsFileThatCannotBeReadIsReportedAtStart) {
    StoredPassword none("");
    // The three bytes are the UTF-8 byte order mark. What follows is valid JSON, so the mark is
    // the only thing to object to.
    write_settings("\xEF\xBB\xBF{}");
    Process manager = start_manager();
    const HWND box = wait_for_message_box(L"エラー", 20s, manager.pid());
    ASSERT_NE(box, nullptr) << manager.output();
    // rfind with position 0 matches only at the beginning, so this tests the prefix and leaves the
    // error's details open.
    EXPECT_EQ(message_box_text(box).rfind(L"設定ファイルの読み込みに失敗しました: ", 0), 0u) << narrow(message_box_text(box));
    save_screenshot(nullptr, screenshot_file(L"kairon_unreadable_settings.png"));
    press_message_box_button(box, IDOK);
    // The error does not end the manager: after OK it goes on to its main window.
    EXPECT_NE(wait_for_main_window(manager), nullptr);
}

}  // namespace
}  // namespace e2e
