// The rule list with more rules than its view holds, worked by the keyboard alone, and named to
// screen readers.
#include <oleacc.h>

#include <cstdio>

#include "manager_fixture.h"
#include "rule_list_driver.h"

namespace e2e {
namespace {

constexpr int RULES = 40;
constexpr int CONTROLS_PER_RULE = 15;  // 選択 有効, eight days, four time parts, 削除

std::string two_digits(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// Rule N starts at N o'clock (past midnight after 23), so that each row shows which rule it is.
std::string forty_rules() {
    nlohmann::json settings = {{"auto_start", false}, {"rules", nlohmann::json::array()}};
    for (int rule = 1; rule <= RULES; ++rule) {
        nlohmann::json days;
        for (const char* key : {"sun", "mon", "tue", "wed", "thu", "fri", "sat", "hol"}) days[key] = true;
        settings["rules"].push_back({{"id", rule},
                                     {"name", "ルール " + std::to_string(rule)},
                                     {"active", true},
                                     {"start_time", two_digits(rule % 24) + ":00"},
                                     {"end_time", "06:30"},
                                     {"days", days}});
    }
    return settings.dump();
}

// The names of the controls of one rule, in the order of the tab stops.
std::vector<std::wstring> names_of_rule(int rule) {
    const std::wstring prefix = L"ルール" + std::to_wstring(rule) + L" ";
    std::vector<std::wstring> names = {prefix + L"選択", prefix + L"有効"};
    for (const wchar_t* day : RULE_DAY_NAMES) names.push_back(prefix + day);
    for (const wchar_t* part : RULE_TIME_NAMES) names.push_back(prefix + part);
    names.push_back(prefix + L"削除");
    return names;
}

// The name that Microsoft Active Accessibility gives the control, asked from this process as a
// screen reader asks.
std::wstring accessible_name(HWND control) {
    static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return L"(no COM)";
    IAccessible* accessible = nullptr;
    const HRESULT found = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                     reinterpret_cast<void**>(&accessible));
    if (FAILED(found) || !accessible) return L"(no accessible object: " + std::to_wstring(found) + L")";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text = L"(no name)";
    if (SUCCEEDED(accessible->get_accName(self, &name)) && name) {
        text.assign(name, SysStringLen(name));
        SysFreeString(name);
    }
    accessible->Release();
    return text;
}

class RuleListTest : public ManagerTest {
protected:
    void SetUp() override {
        write_settings(forty_rules());
        manager_ = std::make_unique<Process>(start_manager());
        window_ = wait_for_main_window(*manager_);
        ASSERT_NE(window_, nullptr) << manager_->output();
        const HWND tabs = find_child_by_class(window_, L"SysTabControl32");
        select_tab(tabs, 1);
        list_ = std::make_unique<RuleListWindow>(window_);
        ASSERT_TRUE(poll_until([&] { return list_->live().has_value(); }, 10s));
        // The keyboard starts on the first rule's first control.
        const auto row = list_->work_on(1);
        ASSERT_TRUE(row);
        click(row->radio);
        ASSERT_TRUE(poll_until([&] { return focused_control(window_) == row->radio; }, 5s));
    }
    void TearDown() override {
        if (manager_) manager_->terminate();
    }

    // Presses Tab on the focused control and waits for the focus to move on: the control that
    // has it then.
    HWND press_tab() {
        const HWND from = focused_control(window_);
        press_key(from, VK_TAB);
        HWND to = from;
        poll_until([&] { return (to = focused_control(window_)) != from; }, 5s, 1ms);
        return to;
    }

    // Presses Shift+Tab: the program's input state shows Shift held (through input attached to
    // its thread, since a posted key changes no key state) while Tab comes.
    HWND press_shift_tab() {
        const HWND from = focused_control(window_);
        const DWORD program_thread = GetWindowThreadProcessId(window_, nullptr);
        if (!AttachThreadInput(GetCurrentThreadId(), program_thread, TRUE)) return from;
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = 0x80;
        SetKeyboardState(keys);
        press_key(from, VK_TAB);
        HWND to = from;
        poll_until([&] { return (to = focused_control(window_)) != from; }, 5s, 1ms);
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
        AttachThreadInput(GetCurrentThreadId(), program_thread, FALSE);
        return to;
    }

    std::unique_ptr<Process> manager_;
    HWND window_ = nullptr;
    std::unique_ptr<RuleListWindow> list_;
};

TEST_F(RuleListTest, TabGoesThroughEveryControlOfEveryRuleInOrderWithTheFocusAlwaysInView) {
    std::vector<std::wstring> expected;
    for (int rule = 1; rule <= RULES; ++rule) {
        for (std::wstring& name : names_of_rule(rule)) expected.push_back(std::move(name));
    }
    std::vector<std::wstring> reached = {row_control_name(focused_control(window_))};
    std::vector<std::wstring> out_of_view;
    std::vector<std::string> wrong_values;  // the real row shows the values of the rule it names
    HWND focus = focused_control(window_);
    while (reached.size() < expected.size()) {
        const HWND next = press_tab();
        if (next == focus) break;
        focus = next;
        reached.push_back(row_control_name(focus));
        if (!list_->in_view(focus)) out_of_view.push_back(reached.back());
        if (const auto row = list_->live(); row && focus == row->radio) {
            const std::wstring start = window_text(row->times[0]);
            if (start != widen(two_digits(row->rule % 24))) {
                wrong_values.push_back("rule " + std::to_string(row->rule) + " shows " + narrow(start));
            }
        }
    }
    EXPECT_TRUE(wrong_values.empty()) << wrong_values.front() << " and " << wrong_values.size() - 1 << " more";
    EXPECT_EQ(reached, expected);
    EXPECT_TRUE(out_of_view.empty()) << "out of view: " << narrow(out_of_view.front());
    EXPECT_EQ(window_text(focus), L"ルール40 削除");
    EXPECT_TRUE(list_->in_view(focus)) << "the list is scrolled to its end";
    EXPECT_EQ(window_text(list_->live()->times[0]), L"16");
    save_screenshot(window_, screenshot_file(L"kairon_rules_tab_last.png"));

    // Shift+Tab goes back the same way, from a rule's first control to the rule before.
    for (int presses = 0; presses < CONTROLS_PER_RULE - 1; ++presses) focus = press_shift_tab();
    ASSERT_EQ(row_control_name(focus), L"ルール40 選択");
    focus = press_shift_tab();
    EXPECT_EQ(row_control_name(focus), L"ルール39 削除");
    EXPECT_TRUE(list_->in_view(focus));
    for (int presses = 0; presses < CONTROLS_PER_RULE; ++presses) focus = press_tab();
    ASSERT_EQ(row_control_name(focus), L"ルール40 削除");

    // Tab after the last rule's last control leaves the list for the controls below it, and
    // Shift+Tab from there comes back to the last rule's last control.
    const HWND below = press_tab();
    EXPECT_FALSE(IsChild(list_->window(), below)) << narrow(window_text(below));
    EXPECT_EQ(row_control_name(press_shift_tab()), L"ルール40 削除");
    EXPECT_EQ(press_tab(), below);
    // The same when the real row lies elsewhere: a click on the empty end of rule 35's row takes
    // it there (and selects rule 35) and leaves the focus below.
    auto row = list_->live();
    ASSERT_TRUE(row);
    const RECT remove_rect = window_rect(row->remove);
    list_->click_on(*row, row->remove, 35, (remove_rect.right - remove_rect.left) + 40);
    ASSERT_TRUE(poll_until([&] { return (row = list_->live()) && row->rule == 35; }, 5s));
    EXPECT_EQ(focused_control(window_), below);
    focus = press_shift_tab();
    EXPECT_EQ(row_control_name(focus), L"ルール40 削除");
    EXPECT_TRUE(list_->in_view(focus));

    // Tab from the buttons above the list enters it at the first rule, wherever the real row was.
    const HWND add = find_child_by_text(window_, L"+ ルールを追加");
    const HWND down = find_child_by_text(window_, L"下へ");
    ASSERT_TRUE(add && down);
    // Rule 35 is selected: "下へ" moves it down a place and keeps the focus.
    click(down);
    ASSERT_TRUE(poll_until([&] { return focused_control(window_) == down; }, 5s));
    EXPECT_EQ(press_tab(), add);
    const HWND entered = press_tab();
    EXPECT_EQ(row_control_name(entered), L"ルール1 選択");
    EXPECT_TRUE(list_->in_view(entered));
}

TEST_F(RuleListTest, SpaceTurnsADayOverDeleteDeletesARuleAndTheControlsAreNamedAfterTheirRule) {
    // Down to rule 30's Monday by Tab.
    HWND focus = focused_control(window_);
    for (int presses = 0; presses < 29 * CONTROLS_PER_RULE + 3; ++presses) focus = press_tab();
    ASSERT_EQ(window_text(focus), L"ルール30 月");
    ASSERT_TRUE(list_->in_view(focus));
    ASSERT_EQ(SendMessageW(focus, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_NE(find_child_by_text(window_, L"✓ 設定は保存済みです"), nullptr);

    press_key(focus, VK_SPACE, L' ');
    EXPECT_TRUE(poll_until([&] { return SendMessageW(focus, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 5s));
    EXPECT_TRUE(poll_until([&] { return find_child_by_text(window_, L"⚠ 未保存の変更があります") != nullptr; }, 5s));
    save_screenshot(window_, screenshot_file(L"kairon_rules_tab_focus_below.png"));

    // What a screen reader reads for each of rule 30's controls.
    const auto row = list_->live();
    ASSERT_TRUE(row);
    ASSERT_EQ(row->rule, 30);
    std::vector<HWND> controls = {row->enabled};
    controls.insert(controls.end(), row->days.begin(), row->days.end());
    controls.insert(controls.end(), row->times.begin(), row->times.end());
    controls.push_back(row->remove);
    std::vector<std::wstring> names;
    for (HWND control : controls) names.push_back(accessible_name(control));
    std::vector<std::wstring> expected = names_of_rule(30);
    expected.erase(expected.begin());  // the radio button is named too, but not asked for here
    EXPECT_EQ(names, expected);

    // Delete on rule 31's "削除" deletes it as the button does; the focus stays on the button,
    // which is then the next rule's, in the same place.
    for (int presses = 0; presses < 11 + CONTROLS_PER_RULE; ++presses) focus = press_tab();
    ASSERT_EQ(window_text(focus), L"ルール31 削除");
    ASSERT_EQ(window_text(list_->live()->times[0]), L"07");
    press_key(focus, VK_DELETE);
    EXPECT_TRUE(poll_until([&] {
        const auto now = list_->live();
        return now && now->rule == 31 && window_text(now->times[0]) == L"08";
    }, 5s)) << "rule 32, from eight o'clock, is rule 31 now";
    EXPECT_EQ(focused_control(window_), focus);

    // The save writes the box as it now is, and only that one, and the rules but the deleted one.
    click(find_child_by_text(window_, L"保存して監視を開始"));
    nlohmann::json saved;
    ASSERT_TRUE(poll_until([&] {
        saved = nlohmann::json::parse(read_file(settings_file()), nullptr, false);
        return saved.is_object() && saved["rules"].size() == RULES - 1;
    }, 15s)) << manager_->output();
    std::vector<std::string> saved_names;
    for (const nlohmann::json& rule : saved["rules"]) {
        saved_names.push_back(rule["name"]);
        EXPECT_EQ(rule["days"]["mon"], rule["name"] != "ルール 30") << rule["name"];
        EXPECT_EQ(rule["days"]["tue"], true) << rule["name"];
    }
    std::vector<std::string> expected_names;
    for (int rule = 1; rule <= RULES; ++rule) {
        if (rule != 31) expected_names.push_back("ルール " + std::to_string(rule));
    }
    EXPECT_EQ(saved_names, expected_names);
}

// "+ ルールを追加" scrolls to the new rule; the wheel and the scroll bar move the rows.
TEST_F(RuleListTest, AddingScrollsToTheNewRuleAndTheWheelAndTheBarMoveTheRows) {
    click(find_child_by_text(window_, L"+ ルールを追加"));
    std::optional<LiveRuleRow> row;
    ASSERT_TRUE(row = list_->work_on(RULES + 1)) << "the 41st rule's row is in view";
    EXPECT_TRUE(list_->in_view(row->remove));
    EXPECT_EQ(SendMessageW(row->radio, BM_GETCHECK, 0, 0), BST_CHECKED) << "and selected";
    EXPECT_EQ(window_text(row->times[0]), L"22");
    const auto top_of = [&] { return window_rect(row->frame).top; };
    const LONG at_end = top_of();

    // A notch of the wheel towards the top shows earlier rules: the rows move down.
    const RECT list = window_rect(list_->window());
    PostMessageW(list_->window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(list.left + 5, list.top + 5));
    ASSERT_TRUE(poll_until([&] { return top_of() > at_end; }, 5s));
    EXPECT_EQ((top_of() - at_end) % list_->pitch(*row), 0) << "by whole rows";
    EXPECT_FALSE(list_->in_view(row->remove));

    // The bar's ends: the first rule at the top, and back to the last.
    PostMessageW(list_->window(), WM_VSCROLL, SB_TOP, 0);
    // (The view holds fewer than twenty rows.)
    ASSERT_TRUE(poll_until([&] { return top_of() - at_end >= 20 * list_->pitch(*row); }, 5s));
    PostMessageW(list_->window(), WM_VSCROLL, SB_BOTTOM, 0);
    ASSERT_TRUE(poll_until([&] { return top_of() == at_end; }, 5s));
    EXPECT_TRUE(list_->in_view(row->remove));
}

}  // namespace
}  // namespace e2e
