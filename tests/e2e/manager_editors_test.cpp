/*
 * Runs the manager as a separate process and works its windows as a user would, then checks what
 * it shows and what it leaves in the settings file, the registry and the log of started programs.
 * Each test puts the registry password in place before it starts the manager, because the object
 * holding it is declared first and so outlives the process object too. The manager handles input
 * in its own time, which is why results are polled for or awaited with a timeout. Controls are
 * found by label or window class, so a changed label in the manager breaks the tests that look for
 * it.
 */
#include "manager_fixture.h"

#include <algorithm>

#include "core/crypto.h"
#include "rule_list_driver.h"

namespace e2e {
namespace {

bool has_text(HWND window, const std::wstring& text) { return find_child_by_text(window, text) != nullptr; }

// Collects the direct children of one window class, compared without regard to case, in the order
// in which the system enumerates them.
std::vector<HWND> children_of_class(HWND parent, const wchar_t* wanted) {
    // The enumeration callback must be a lambda without captures to convert to a plain function
    // pointer, so its inputs and its result travel through the LPARAM in this struct.
    struct Search {
        const wchar_t* wanted;
        HWND parent;
        std::vector<HWND> found;
    } search{wanted, parent, {}};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            // EnumChildWindows also descends into grandchildren; the GetParent test drops these,
            // so controls nested in a panel are not counted.
            if (GetParent(child) == s->parent && _wcsicmp(class_name(child).c_str(), s->wanted) == 0) s->found.push_back(child);
            // TRUE goes on to the next window; FALSE would end the enumeration at the first one.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The old text is selected first, so the first typed character replaces it; without that the new
// text would be added to the old.
void replace_text(HWND edit, const std::wstring& text) {
    select_all_text(edit);
    type_text(edit, text);
}

bool is_checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Doubles backslashes so that a path can stand inside a JSON string: C:\a becomes C:\\a. Nothing
// else is escaped, which is enough for paths whose other characters need no JSON escape.
std::wstring json_path(const std::filesystem::path& path) {
    std::wstring text;
    for (const wchar_t c : path.wstring()) {
        text += c;
        if (c == L'\\') text += L'\\';
    }
    return text;
}

class EditorsTest : public ManagerTest {
protected:
    // ASSERT_NE needs a function returning void, so this one only records the failure and still
    // returns the null handle; callers must assert on the result before they use it.
    HWND open(Process& manager) {
        const HWND window = wait_for_main_window(manager);
        EXPECT_NE(window, nullptr) << manager.output();
        return window;
    }
    // Index counts from zero. The wait matters because the controls of the new tab are looked up
    // right after this returns.
    void show_tab(HWND window, int index) {
        const HWND tabs = find_child_by_class(window, L"SysTabControl32");
        select_tab(tabs, index);
        EXPECT_TRUE(poll_until([&] { return selected_tab(tabs) == index; }, 5s));
    }
};

TEST_F(EditorsTest, RulesAreAddedEditedMovedDeletedAndSavedAsTheFileGivesThem) {
    StoredPassword none("");
    Process manager = start_manager();
    const HWND window = open(manager);
    ASSERT_NE(window, nullptr);
    show_tab(window, 1);
    const HWND add = find_child_by_text(window, L"+ ルールを追加");
    const RuleListWindow list(window);
    ASSERT_TRUE(poll_until([&] { return list.window() != nullptr; }, 10s));
    EXPECT_FALSE(list.live()) << "no rule, no row";
    click(add);
    // The first row has to be there before the second click, so that the two additions are seen
    // one after the other.
    ASSERT_TRUE(poll_until([&] { return list.live() && list.live()->rule == 1; }, 10s));
    click(add);
    // The second rule's row is there: a click on it brings the real row onto it.
    std::optional<LiveRuleRow> row = list.work_on(2);
    ASSERT_TRUE(row);
    EXPECT_TRUE(is_checked(row->radio)) << "the added rule is selected";
    // The four time boxes are start hour, start minute, end hour and end minute, as the saved file
    // below confirms: boxes 0 and 1 give 21:30 for one rule, boxes 2 and 3 give 22:00 for the
    // other.
    EXPECT_EQ(window_text(row->times[0]), L"22");
    EXPECT_EQ(window_text(row->times[2]), L"05");

    // The first rule: not on Sunday and Saturday, from 7:5 to 22:00; its boxes are clicked where
    // they are drawn.
    list.click_on(*row, row->days[0], 1);
    // The lambda assigns to row on each try, so the lines after it use the controls of the row as
    // it lies over rule 1. An empty result ends the test at && before it is dereferenced.
    ASSERT_TRUE(poll_until([&] { return (row = list.live()) && row->rule == 1; }, 5s));
    ASSERT_TRUE(poll_until([&] { return !is_checked(row->days[0]); }, 5s));
    EXPECT_FALSE(is_checked(row->radio)) << "a box is no selection";
    // The day boxes run from Sunday at 0 to Saturday at 6, with holidays at 7.
    click(row->days[6]);
    // Single digits are typed on purpose: 7 and 5 must be saved as 07:05, and the 0 below as the
    // minutes of 22:00.
    replace_text(row->times[0], L"7");
    replace_text(row->times[1], L"5");
    replace_text(row->times[2], L"2x2");  // the letter is refused
    replace_text(row->times[3], L"0");
    // Box 3 is the last one typed into, so seeing its text shows that the earlier input has been
    // taken before the row moves to another rule.
    ASSERT_TRUE(poll_until([&] { return window_text(row->times[2]) == L"22" && window_text(row->times[3]) == L"0"; }, 5s));
    // The second: not on holidays, from 21:30, and moved up.
    ASSERT_TRUE(row = list.work_on(2));
    click(row->days[7]);
    replace_text(row->times[0], L"21");
    replace_text(row->times[1], L"30");
    ASSERT_TRUE(poll_until([&] { return window_text(row->times[1]) == L"30"; }, 5s));
    // The move button acts on the rule whose radio button is selected, and clicking day boxes or
    // typing times does not select one.
    click(row->radio);
    click(find_child_by_text(window, L"上へ"));
    // The real row follows its rule to the top.
    ASSERT_TRUE(poll_until([&] {
        const auto now = list.live();
        // Here rule is the place in the list, not the saved id: the rule starting at 21 is now at
        // place 1 but is still written with id 2.
        return now && now->rule == 1 && window_text(now->times[0]) == L"21";
    }, 10s));
    // A third rule, added and deleted again with its drawn button.
    click(add);
    ASSERT_TRUE(row = list.work_on(3));
    EXPECT_TRUE(is_checked(row->radio));
    EXPECT_FALSE(has_text(window, L"✓ 設定は保存済みです"));
    save_screenshot(window, screenshot_file(L"kairon_rules_selected.png"));
    // The real row is put on rule 1 first, so that the delete click falls on a button that is only
    // drawn, two rows further down.
    ASSERT_TRUE(row = list.work_on(1));
    list.click_on(*row, row->remove, 3);
    ASSERT_TRUE(poll_until([&] {
        const auto now = list.live();
        // Two rules are left after the deletion, and place 2 holds the one that starts at 7.
        return now && now->rule == 2 && window_text(now->times[0]) == L"7";
    }, 10s)) << "the real row stays at the place of the rule it lay over";
    EXPECT_TRUE(has_text(window, L"⚠ 未保存の変更があります"));

    click(find_child_by_text(window, L"保存して監視を開始"));
    // The recorded start is the signal that the button's work has got this far; the settings file
    // is read only after it, since the click is carried out in another process.
    ASSERT_TRUE(poll_until([&] { return ovix_starts().size() == 1; }, 15s)) << manager.output();
    const std::wstring holidays = json_path(config_dir() / L"syukujitsu.csv");
    // The comparison covers the whole text, so key order, indentation, CRLF line ends and the lack
    // of a line end after the last brace are all fixed. The rules stand in list order, id 2 before
    // id 1, and values that were not touched, such as the 15 seconds, are written as well.
    const std::string expected = narrow(
        L"{\r\n"
        L"    \"auto_start\": false,\r\n"
        L"    \"holiday_file\": \"" + holidays + L"\",\r\n"
        L"    \"countdown_seconds\": 15,\r\n"
        L"    \"lock_action\": {\r\n"
        L"        \"action_type\": \"lock\"\r\n"
        L"    },\r\n"
        L"    \"rules\": [\r\n"
        L"        {\r\n"
        L"            \"id\": 2,\r\n"
        L"            \"name\": \"ルール 2\",\r\n"
        L"            \"active\": true,\r\n"
        L"            \"start_time\": \"21:30\",\r\n"
        L"            \"end_time\": \"05:00\",\r\n"
        L"            \"days\": {\r\n"
        L"                \"sun\": true,\r\n"
        L"                \"mon\": true,\r\n"
        L"                \"tue\": true,\r\n"
        L"                \"wed\": true,\r\n"
        L"                \"thu\": true,\r\n"
        L"                \"fri\": true,\r\n"
        L"                \"sat\": true,\r\n"
        L"                \"hol\": false\r\n"
        L"            }\r\n"
        L"        },\r\n"
        L"        {\r\n"
        L"            \"id\": 1,\r\n"
        L"            \"name\": \"ルール 1\",\r\n"
        L"            \"active\": true,\r\n"
        L"            \"start_time\": \"07:05\",\r\n"
        L"            \"end_time\": \"22:00\",\r\n"
        L"            \"days\": {\r\n"
        L"                \"sun\": false,\r\n"
        L"                \"mon\": true,\r\n"
        L"                \"tue\": true,\r\n"
        L"                \"wed\": true,\r\n"
        L"                \"thu\": true,\r\n"
        L"                \"fri\": true,\r\n"
        L"                \"sat\": false,\r\n"
        L"                \"hol\": true\r\n"
        L"            }\r\n"
        L"        }\r\n"
        L"    ]\r\n"
        L"}");
    EXPECT_EQ(read_file(settings_file()), expected);
    EXPECT_TRUE(poll_until([&] { return has_text(window, L"有効ルール：2件"); }, 5s)) << "the rebuilt sidebar";
}

TEST_F(EditorsTest, MovingWithoutASelectionWarns) {
    StoredPassword none("");
    Process manager = start_manager();
    const HWND window = open(manager);
    ASSERT_NE(window, nullptr);
    show_tab(window, 1);
    // No rule has been added, so there is nothing that could be selected when the button is
    // pressed.
    click(find_child_by_text(window, L"下へ"));
    const HWND box = wait_for_message_box(L"移動エラー", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"移動するルールを選択してください。");
    press_message_box_button(box, IDOK);
}

// The file-open dialog, answered by typing the path into its file name box.
void choose_in_file_dialog(DWORD pid, const std::filesystem::path& file) {
    // The standard dialog class #32770 is given along with the title, which narrows the search to
    // a dialog.
    const HWND dialog = wait_for_window(L"祝日CSVファイルの選択", 10s, pid, L"#32770");
    // A failed assertion here returns only from this helper; the calling test goes on and then
    // fails at the message box it waits for.
    ASSERT_NE(dialog, nullptr);
    const HWND name = file_dialog_name_box(dialog);
    ASSERT_NE(name, nullptr);
    // SendMessageW returns after the box has processed the text, and the system carries the
    // WM_SETTEXT string across the process border, so the name is in place before the click.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
    // One picture is enough although the dialog is opened several times, so an existing file is
    // left as it is.
    if (!std::filesystem::exists(screenshot_file(L"kairon_holiday_file_dialog.png"))) {
        save_screenshot(dialog, screenshot_file(L"kairon_holiday_file_dialog.png"));
    }
    click(GetDlgItem(dialog, IDOK));
}

TEST_F(EditorsTest, AHolidayFileChosenInTheDialogIsReadAndShown) {
    StoredPassword none("");
    Process manager = start_manager();
    const HWND window = open(manager);
    ASSERT_NE(window, nullptr);
    show_tab(window, 2);
    save_screenshot(window, screenshot_file(L"kairon_holiday_tab.png"));

    click(find_child_by_text(window, L"参照"));
    const std::filesystem::path cabinet_office = std::filesystem::path(env(L"KAIRON_SHARED_DATA_DIR")) / L"syukujitsu.csv";
    choose_in_file_dialog(manager.pid(), cabinet_office);
    const HWND done = wait_for_message_box(L"読み込み完了", 15s, manager.pid());
    ASSERT_NE(done, nullptr) << manager.output();
    const std::wstring text = message_box_text(done);
    // rfind with position 0 matches only at the start, which makes it a prefix test. The number of
    // holidays that follows is left open, as is the last year below, so that a newer data file
    // still passes.
    EXPECT_EQ(text.rfind(L"祝日ファイルの読み込みが完了しました。\n登録された祝日: ", 0), 0u) << narrow(text);
    EXPECT_NE(text.find(L"対象年: 1955年 - "), std::wstring::npos) << narrow(text);
    press_message_box_button(done, IDOK);
    EXPECT_TRUE(poll_until([&] {
        for (const std::wstring& shown : child_texts(window)) {
            if (shown.ends_with(L"\\shared\\data\\syukujitsu.csv")) return true;
        }
        return false;
    }, 5s)) << "the path entry shows the chosen file";

    // A file without dates is refused.
    const std::filesystem::path no_dates = app_data_ / L"no-dates.csv";
    // The header line alone is well formed but holds no date, which is the case the manager has to
    // refuse.
    write_file(no_dates, "国民の祝日・休日月日,国民の祝日・休日名称\r\n");
    click(find_child_by_text(window, L"参照"));
    choose_in_file_dialog(manager.pid(), no_dates);
    const HWND refused = wait_for_message_box(L"読み込みエラー", 15s, manager.pid());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(message_box_text(refused),
              L"祝日ファイルの読み込み中にエラーが発生しました。\nファイル形式を確認してください。\nエラー: 有効な祝日データが見つかりませんでした。");
    press_message_box_button(refused, IDOK);

    // The summary shows the file read last once the window is rebuilt by a save.
    click(find_child_by_text(window, L"参照"));
    choose_in_file_dialog(manager.pid(), cabinet_office);
    const HWND again = wait_for_message_box(L"読み込み完了", 15s, manager.pid());
    ASSERT_NE(again, nullptr);
    press_message_box_button(again, IDOK);
    // The refresh prompt may follow for a file without coming holidays; it is answered no.
    if (const HWND prompt = wait_for_message_box(L"祝日ファイル更新の確認", 2s, manager.pid())) press_message_box_button(prompt, IDNO);
    click(find_child_by_text(window, L"保存して監視を開始"));
    const HWND saved = wait_for_message_box(L"設定を保存しました", 15s, manager.pid());
    ASSERT_NE(saved, nullptr);
    press_message_box_button(saved, IDOK);
    EXPECT_TRUE(poll_until([&] {
        for (const std::wstring& shown : child_texts(window)) {
            // The prefix alone would already match a summary of zero days, so that text is
            // excluded to prove that the file was counted.
            if (shown.rfind(L"登録件数：", 0) == 0 && shown != L"登録件数：0日分") return true;
        }
        return false;
    }, 5s));
    EXPECT_TRUE(poll_until([&] {
        for (const std::wstring& shown : child_texts(window)) {
            if (shown.rfind(L"対象年：1955年 - ", 0) == 0) return true;
        }
        return false;
    }, 5s));
    save_screenshot(window, screenshot_file(L"kairon_holiday_tab_read.png"));
}

// An empty optional means that there is no value to read, while an empty string means a value
// without a hash; the last check of the password test depends on this difference.
std::optional<std::string> stored_hash() { return kairon::read_registry_string("Software\\OvixApp", "PasswordHash"); }

HWND password_dialog(DWORD pid) { return wait_for_window(L"パスワード変更・解除", 15s, pid); }

// Types the new password and its repetition and presses the apply button. It works again on a
// dialog left open by a mismatch, because replace_text overwrites the earlier entries.
void fill_password_dialog(HWND dialog, const std::wstring& first, const std::wstring& second) {
    const std::vector<HWND> entries = children_of_class(dialog, L"Edit");
    // The entries are used by position, so the test stops if the dialog has more or fewer than two
    // direct Edit children.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(SendMessageW(entries[0], EM_GETPASSWORDCHAR, 0, 0), L'*');
    replace_text(entries[0], first);
    replace_text(entries[1], second);
    // Only the lengths are compared, for example 3 and 2 for the mismatched pair, to see that the
    // typed characters have arrived before the button is pressed.
    ASSERT_TRUE(poll_until([&] { return window_text(entries[0]).size() == first.size() && window_text(entries[1]).size() == second.size(); }, 5s));
    click(find_child_by_text(dialog, L"設定・変更を適用"));
}

TEST_F(EditorsTest, ThePasswordIsSetChangedAndRemovedInTheRegistryAtOnce) {
    StoredPassword none("");
    kairon::SystemCrypto crypto;
    Process manager = start_manager();
    const HWND window = open(manager);
    ASSERT_NE(window, nullptr);

    click(find_child_by_text(window, L"設定・変更"));
    HWND dialog = password_dialog(manager.pid());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(has_text(dialog, L"新しいパスワードを入力してください。\n空欄のまま保存するとパスワード保護が解除されます。"));
    save_screenshot(dialog, screenshot_file(L"kairon_password_dialog.png"));
    fill_password_dialog(dialog, L"一つ目", L"違う");
    HWND box = wait_for_message_box(L"エラー", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"新しいパスワードと確認用パスワードが一致しません。");
    press_message_box_button(box, IDOK);
    EXPECT_TRUE(is_visible(dialog)) << "a mismatch keeps the dialog open";
    EXPECT_EQ(stored_hash().value_or(""), "");

    fill_password_dialog(dialog, L"一つ目", L"一つ目");
    box = wait_for_message_box(L"成功", 15s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"パスワードが設定されました。");
    press_message_box_button(box, IDOK);
    EXPECT_TRUE(wait_for_window_gone(dialog, 5s));
    // Asserted rather than expected, since the next lines dereference the optional.
    ASSERT_TRUE(stored_hash());
    EXPECT_TRUE(stored_hash()->starts_with("pbkdf2-sha256$")) << *stored_hash();
    // The password was typed as UTF-16 and is verified here from the bytes of a narrow literal, so
    // this also fixes the encoding in which the manager hashes it.
    EXPECT_TRUE(kairon::verify_password("一つ目", *stored_hash(), crypto));

    // Changing asks for the current password first.
    click(find_child_by_text(window, L"設定・変更"));
    HWND gate = wait_for_window(L"パスワード認証", 10s, manager.pid());
    ASSERT_NE(gate, nullptr);
    const HWND gate_entry = find_child_by_class(gate, L"Edit");
    type_text(gate_entry, L"一つ目");
    press_return(gate_entry);
    dialog = password_dialog(manager.pid());
    ASSERT_NE(dialog, nullptr);
    fill_password_dialog(dialog, L"二つ目", L"二つ目");
    box = wait_for_message_box(L"成功", 15s, manager.pid());
    ASSERT_NE(box, nullptr);
    press_message_box_button(box, IDOK);
    EXPECT_TRUE(kairon::verify_password("二つ目", stored_hash().value_or(""), crypto));

    // Removing: two empty entries and yes.
    click(find_child_by_text(window, L"設定・変更"));
    gate = wait_for_window(L"パスワード認証", 10s, manager.pid());
    ASSERT_NE(gate, nullptr);
    type_text(find_child_by_class(gate, L"Edit"), L"二つ目");
    press_return(find_child_by_class(gate, L"Edit"));
    dialog = password_dialog(manager.pid());
    ASSERT_NE(dialog, nullptr);
    // The entries are left untouched, so the fill helper is not needed; two empty entries lead to
    // the question about removal instead of an error.
    click(find_child_by_text(dialog, L"設定・変更を適用"));
    box = wait_for_message_box(L"パスワード解除", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"現在のパスワード設定を解除しますか？");
    press_message_box_button(box, IDYES);
    box = wait_for_message_box(L"成功", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"パスワードが解除されました。");
    press_message_box_button(box, IDOK);
    // Removal leaves the value in place with an empty string. A deleted value would give an empty
    // optional and fail here.
    EXPECT_EQ(stored_hash(), std::optional<std::string>(""));
}

TEST_F(EditorsTest, TheFirstLaunchOfferComesOnceAndTheFlagGoes) {
    StoredPassword none("");
    std::filesystem::create_directories(config_dir());
    // The flag has to exist before the manager starts, and the folder for it is created by the
    // test because nothing has run in it yet.
    write_file(config_dir() / L"first_launch_prompt.flag", "");
    Process manager = start_manager();
    ASSERT_NE(open(manager), nullptr);
    const HWND dialog = password_dialog(manager.pid());
    ASSERT_NE(dialog, nullptr) << "offered after the main window";
    click(find_child_by_text(dialog, L"キャンセル"));
    EXPECT_TRUE(wait_for_window_gone(dialog, 5s));
    // Cancelling is enough to use up the offer; no password has to be set for the flag to go.
    EXPECT_FALSE(std::filesystem::exists(config_dir() / L"first_launch_prompt.flag"));
    close_window(wait_for_main_window(manager));
    // The first manager must have ended before the second one starts on the same configuration
    // folder. An empty optional would not equal 0, so only a clean exit code passes.
    ASSERT_EQ(manager.wait_exit(20s), std::optional<DWORD>(0));

    Process again = start_manager();
    ASSERT_NE(open(again), nullptr);
    // The expected result is no window, so a passing run spends the whole three seconds here.
    EXPECT_EQ(wait_for_window(L"パスワード変更・解除", 3s, again.pid()), nullptr) << "the flag is gone: no offer";
}

TEST_F(EditorsTest, ATestCountdownStopsOnItsButtonAndCarriesOutTheActionAtZero) {
    StoredPassword stored("合言葉");
    // The file and the command line carry the same 43 characters, and the file is written before
    // the start, one second old. With a password stored, the test still expects the main window
    // without answering a password prompt.
    write_token_file(std::string(43, 't'), 1.0);
    // The recorder takes the place of shutdown.exe, so that the countdown reaching zero is logged
    // instead of shutting the machine down.
    PlantedSystemTool planted(env(L"KAIRON_RECORDER_EXE"), L"shutdown.exe");
    Process manager = start_manager({L"--from-ovix-unlock", L"--unlock-token", std::wstring(43, L't')});
    const HWND window = open(manager);
    ASSERT_NE(window, nullptr);

    click(find_child_by_text(window, L"テストカウントダウン開始"));
    HWND countdown = wait_for_window(L"制限時間到達", 10s, manager.pid());
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(poll_until([&] { return !is_visible(window); }, 5s)) << "the main window is hidden";
    EXPECT_TRUE(has_text(countdown, L"【テスト】カウントダウンを中止するためのパスワードは不要です"));
    EXPECT_TRUE(has_text(countdown, L"カウントダウンを中断し、猶予期間を開始します。"));
    EXPECT_TRUE(has_text(countdown, L"PCをロックまで残り:"));
    save_screenshot(countdown, screenshot_file(L"kairon_test_countdown.png"));
    click(find_child_by_text(countdown, L"カウントダウン中止"));
    HWND box = wait_for_message_box(L"中断", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"カウントダウンを中止しました。");
    // Looks once without waiting: the box confirming the stop is already there, so a password
    // prompt would have had to come before it.
    EXPECT_EQ(find_window(L"パスワード認証", manager.pid()), nullptr) << "no password to stop a test";
    press_message_box_button(box, IDOK);
    EXPECT_TRUE(poll_until([&] { return is_visible(window); }, 5s));

    // Unsaved choices are used: three seconds and the shutdown.
    replace_text(find_child_by_class(window, L"Edit"), L"3");
    click(find_child_by_text(window, L"シャットダウン"));
    click(find_child_by_text(window, L"テストカウントダウン開始"));
    countdown = wait_for_window(L"制限時間到達", 10s, manager.pid());
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(has_text(countdown, L"シャットダウンまで残り:"));
    ASSERT_TRUE(manager.wait_for_output("Executing System Shutdown", 20s)) << manager.output();
    // The output line and the recorder's log come from different processes, so the log is polled;
    // front() below needs at least one entry.
    ASSERT_TRUE(poll_until([&] { return !ovix_starts().empty(); }, 10s));
    EXPECT_EQ(ovix_starts().front(), nlohmann::json::parse(R"(["/s","/t","0","/f"])")) << "the recorder stood in for shutdown.exe";
    EXPECT_TRUE(wait_for_window_gone(countdown, 10s));
    EXPECT_TRUE(poll_until([&] { return is_visible(window); }, 5s)) << "the main window comes back";
}

}  // namespace
}  // namespace e2e
