/*
 * Takes a copied Ovix.exe through its countdown and checks the ways out of it: the extension
 * buttons, the password dialog, and the unlock that hands over to Kairon.exe. Each test first sets
 * the stored password, then start_counting writes a rule, starts the copy and returns the process
 * together with the countdown's window handle. What happens next is read from message boxes, from
 * the falling digits and from the exit code. In the unlock test a recorder takes the place of
 * Kairon.exe, and the arguments it logs are compared with the token file the monitor wrote.
 */
#include <nlohmann/json.hpp>

#include "monitor_fixture.h"
#include "registry_fixture.h"

namespace e2e {
namespace {

// Returns the first descendant whose class matches, or null. EnumChildWindows also visits children
// of children, so the control need not sit directly in `parent`.
HWND child_of_class(HWND parent, const wchar_t* wanted) {
    // The callback has to be a lambda without captures, so its input and result travel through the
    // LPARAM. A local object is enough, because EnumChildWindows returns only after the last
    // callback.
    struct Search {
        const wchar_t* wanted;
        HWND found;
    } search{wanted, nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            // Window class names do not depend on case, hence the comparison without case. TRUE
            // goes on to the next child, FALSE ends the search.
            if (_wcsicmp(class_name(child).c_str(), s->wanted) != 0) return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool has_child_text(HWND window, const std::wstring& text) { return find_child_by_text(window, text) != nullptr; }

// Ovix.exe copied into a folder of its own, so that what lies beside it is up to the test.
class UnlockTest : public MonitorTest {
protected:
    UnlockTest() : app_dir_(make_temp_dir(L"ovix-app-")) {
        // A constructor cannot use the ASSERT macros, so a failed copy is recorded here and the
        // test then fails when it starts the program.
        EXPECT_TRUE(CopyFileW(env(L"OVIX_EXE").c_str(), (app_dir_ / L"Ovix.exe").c_str(), FALSE));
    }
    // Runs after the test body's locals are destroyed, the Process among them, so the folder is
    // removed last.
    ~UnlockTest() override { remove_folder(app_dir_); }

    Process start_copied_monitor(std::map<std::wstring, std::optional<std::wstring>> environment = {}) {
        // These two entries replace whatever the caller passed under the same names, so settings
        // and recorder log always lie in this test's own data folder.
        environment[L"LOCALAPPDATA"] = app_data_.wstring();
        environment[L"KAIRON_RECORDER_LOG"] = (app_data_ / L"kairon-args.txt").wstring();
        return Process::launch((app_dir_ / L"Ovix.exe").wstring(), {}, environment);
    }

    struct Counting {
        Process monitor;
        HWND countdown;
    };

    // A monitor counting down `seconds` for a rule in force.
    Counting start_counting(int seconds) {
        write_settings({rule_from_now(3)}, seconds, "lock");
        Process monitor = start_copied_monitor();
        const HWND countdown = wait_for_window(countdown_title, 20s, monitor.pid());
        // The function returns a value and so cannot use ASSERT. The handle may therefore be null,
        // and each test checks it again before using it.
        EXPECT_NE(countdown, nullptr) << monitor.output();
        return {std::move(monitor), countdown};
    }

    std::filesystem::path app_dir_;
};

TEST_F(UnlockTest, WithoutAPasswordAnExtensionClosesTheCountdownAndPostpones) {
    // Declared before the monitor and so destroyed after it: the stored password stays in place
    // for as long as the process object exists.
    StoredPassword none("");
    auto [monitor, countdown] = start_counting(60);
    ASSERT_NE(countdown, nullptr);
    click(find_child_by_text(countdown, L"10分延長"));

    const HWND box = wait_for_message_box(L"一時延長", 10s, monitor.pid());
    ASSERT_NE(box, nullptr) << monitor.output();
    EXPECT_EQ(message_box_text(box), L"10分延長しました。");
    // The countdown must already be gone while the confirmation is still open, not just after it
    // has been answered.
    EXPECT_EQ(find_window(countdown_title, monitor.pid()), nullptr);
    press_message_box_button(box, IDOK);
    EXPECT_EQ(wait_for_window(countdown_title, 12s, monitor.pid()), nullptr)
        << "the rule still holds, but no rule is tested during the extension";
    EXPECT_TRUE(monitor.running());
}

// A person typing in another program when the topmost countdown appears: the next Space or
// Return goes to the countdown window, and must not press "10分延長".
TEST_F(UnlockTest, AKeyPressedAsTheCountdownAppearsExtendsNothing) {
    StoredPassword none("");
    auto [monitor, countdown] = start_counting(60);
    ASSERT_NE(countdown, nullptr);
    const HWND focus = focus_of(countdown);
    for (const wchar_t* button : {L"10分延長", L"30分延長", L"1時間延長", L"解除"}) {
        // A button that is not found comes back as null. If nothing has the focus, null meets null
        // and the check fails, so a renamed button cannot pass unnoticed.
        EXPECT_NE(focus, find_child_by_text(countdown, button)) << narrow(button) << " has the focus";
    }
    // Without a focused control the keys are sent to the countdown window itself.
    const HWND target = focus != nullptr ? focus : countdown;
    press_key(target, VK_SPACE, L' ');
    press_key(target, VK_RETURN, L'\r');
    EXPECT_EQ(wait_for_message_box(L"一時延長", 3s, monitor.pid()), nullptr) << monitor.output();
    EXPECT_TRUE(is_visible(countdown)) << "the countdown goes on";
    save_screenshot(countdown, screenshot_path(L"ovix_countdown_no_focus.png"));
}

TEST_F(UnlockTest, WithAPasswordAWrongEntryIsRefusedAndTheRightOneExtends) {
    StoredPassword stored("合言葉");
    auto [monitor, countdown] = start_counting(90);
    ASSERT_NE(countdown, nullptr);
    click(find_child_by_text(countdown, L"30分延長"));

    const HWND dialog = wait_for_window(L"パスワード認証", 10s, monitor.pid());
    ASSERT_NE(dialog, nullptr) << monitor.output();
    EXPECT_TRUE(has_child_text(dialog, L"設定を変更するにはパスワードを入力してください。"));
    EXPECT_TRUE(has_child_text(dialog, L"パスワード:"));
    const HWND entry = child_of_class(dialog, L"Edit");
    ASSERT_NE(entry, nullptr);
    // The edit control returns its masking character; 0 would mean that the password is shown as
    // typed.
    EXPECT_EQ(SendMessageW(entry, EM_GETPASSWORDCHAR, 0, 0), L'*');
    save_screenshot(nullptr, screenshot_path(L"ovix_password_over_countdown.png"));

    type_text(entry, L"違う");
    press_return(entry);
    // The answer does not come at once, since the entry is hashed first, so the message is polled
    // for.
    EXPECT_TRUE(poll_until([&] { return has_child_text(dialog, L"パスワードが違います。"); }, 10s));
    // The next entry relies on this too: it is typed without clearing the field, and left-over
    // text would spoil the right password.
    EXPECT_EQ(window_text(entry), L"") << "the entry is emptied after a wrong password";
    EXPECT_TRUE(is_visible(dialog));
    save_screenshot(dialog, screenshot_path(L"ovix_password_dialog_wrong.png"));
    EXPECT_TRUE(find_window(countdown_title, monitor.pid()) != nullptr) << "the countdown goes on behind the dialog";

    type_text(entry, L"合言葉");
    // The wrong password went in with Return, this one goes in by the button, so both ways of
    // submitting are covered.
    click(find_child_by_text(dialog, L"認証"));
    const HWND box = wait_for_message_box(L"一時延長", 15s, monitor.pid());
    ASSERT_NE(box, nullptr) << monitor.output();
    EXPECT_EQ(message_box_text(box), L"30分延長しました。");
    EXPECT_TRUE(wait_for_window_gone(dialog, 1s));
    press_message_box_button(box, IDOK);
}

// Each check hashes the entry slowly (600,000 iterations). Return held down sends a stream of
// presses; the countdown behind the dialog must keep falling by one a second all the while, and
// must not see the gap that would restart it.
TEST_F(UnlockTest, ReturnHeldInThePasswordDialogDoesNotStallTheCountdown) {
    StoredPassword stored("合言葉");
    auto [monitor, countdown] = start_counting(60);
    ASSERT_NE(countdown, nullptr);
    click(find_child_by_text(countdown, L"10分延長"));
    const HWND dialog = wait_for_window(L"パスワード認証", 10s, monitor.pid());
    ASSERT_NE(dialog, nullptr) << monitor.output();
    const HWND entry = child_of_class(dialog, L"Edit");
    ASSERT_NE(entry, nullptr);
    type_text(entry, L"違う");

    const auto start = std::chrono::steady_clock::now();
    // Taken right after the start time, so that the fall in digits can be set against the 20
    // seconds of the loop. The countdown of 60 does not run out in that time.
    const std::optional<int> first = countdown_digits(countdown);
    ASSERT_TRUE(first.has_value());
    std::optional<int> last = first;
    auto last_change = start;
    std::chrono::steady_clock::duration longest_still{};
    bool shot = false;
    while (std::chrono::steady_clock::now() - start < 20s) {
        press_return(entry);  // the keyboard's repeat rate, about 20 a second
        std::this_thread::sleep_for(50ms);
        const auto now = std::chrono::steady_clock::now();
        const std::optional<int> digits = countdown_digits(countdown);
        // An unreadable display counts as a change here, which is why `last` is tested for a value
        // after the loop, before it is used.
        if (digits != last) {
            longest_still = std::max(longest_still, now - last_change);
            last_change = now;
            last = digits;
        }
        // One picture is enough, but if saving fails `shot` stays false and the next pass tries
        // again.
        if (!shot && now - start > 5s) {
            shot = save_screenshot(nullptr, screenshot_path(L"ovix_return_held.png"));
        }
    }
    ASSERT_TRUE(last.has_value());
    // About 20 steps fit into the loop, for example from 58 to 38; 14 leaves room for a slow
    // machine. A countdown that had started again would show a much smaller fall, or none.
    EXPECT_GE(*first - *last, 14) << "the digits kept falling: from " << *first << " to " << *last;
    EXPECT_LT(longest_still, 3000ms) << "no second stood still for long";
    EXPECT_EQ(monitor.count_occurrences("Time skip detected"), 0u) << monitor.output();
    EXPECT_TRUE(is_visible(dialog)) << "every entry was wrong";
    EXPECT_TRUE(poll_until([&] { return has_child_text(dialog, L"パスワードが違います。"); }, 5s));
}

TEST_F(UnlockTest, UnlockStartsTheManagerWithTheTokenAndTheMonitorEnds) {
    StoredPassword none("");
    // The recorder has to lie beside the copied Ovix.exe under this name before the unlock button
    // is clicked, since that is where the monitor looks.
    ASSERT_TRUE(CopyFileW(env(L"KAIRON_RECORDER_EXE").c_str(), (app_dir_ / L"Kairon.exe").c_str(), FALSE));
    auto [monitor, countdown] = start_counting(60);
    ASSERT_NE(countdown, nullptr);
    click(find_child_by_text(countdown, L"解除"));

    EXPECT_EQ(monitor.wait_exit(20s), std::optional<DWORD>(0)) << monitor.output();
    EXPECT_TRUE(monitor.wait_for_output("Starting Kairon.exe at: ", 5s)) << monitor.output();
    const std::filesystem::path log = app_data_ / L"kairon-args.txt";
    // The recorder creates the file before it writes its line.
    const auto has_line = [&] {
        try {
            return read_file(log).find('\n') != std::string::npos;
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    ASSERT_TRUE(poll_until(has_line, 10s));
    // The recorder writes one JSON array per line and leaves out the program's own path, so the
    // first line holds exactly the arguments of the first start.
    const auto arguments = nlohmann::json::parse(read_file(log).substr(0, read_file(log).find('\n')));
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0], "--from-ovix-unlock");
    EXPECT_EQ(arguments[1], "--unlock-token");
    const std::string token = arguments[2];
    EXPECT_EQ(token.size(), 43u);
    // The token goes out in two ways, on the command line and in this file, and both must carry
    // the same value.
    const auto token_file = nlohmann::json::parse(read_file(config_dir() / L"ovix_unlock_auth.json"));
    EXPECT_EQ(token_file["token"], token);
    EXPECT_TRUE(token_file["created_at"].is_number());
}

TEST_F(UnlockTest, WithoutTheManagerTheMonitorReportsItAndStaysHalted) {
    StoredPassword none("");
    auto [monitor, countdown] = start_counting(60);
    ASSERT_NE(countdown, nullptr);
    click(find_child_by_text(countdown, L"解除"));

    const HWND box = wait_for_message_box(L"エラー", 10s, monitor.pid());
    ASSERT_NE(box, nullptr) << monitor.output();
    EXPECT_EQ(message_box_text(box), L"Kairon.exeが見つかりませんでした: " + (app_dir_ / L"Kairon.exe").wstring());
    save_screenshot(nullptr, screenshot_path(L"ovix_kairon_missing.png"));
    press_message_box_button(box, IDOK);

    // The rule is still in force, so a monitor that went on checking would open the countdown
    // again within this time.
    EXPECT_EQ(wait_for_window(countdown_title, 12s, monitor.pid()), nullptr) << "halted: no more checks";
    EXPECT_TRUE(monitor.running());
    Process second = start_copied_monitor();
    EXPECT_EQ(second.wait_exit(20s), std::optional<DWORD>(0)) << "the halted monitor still holds the single instance";
}

}  // namespace
}  // namespace e2e
