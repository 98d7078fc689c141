// The manager's rule list as a person works it: one window draws the rows, and over one of them
// lies a row of real controls, which a screen reader names after its rule ("ルール3 有効"). A
// click on a drawn row lands where the same control of the real row would be on that row.
#pragma once

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"

namespace e2e {

// The row of real controls, by what a screen reader calls them.
struct LiveRuleRow {
    HWND frame = nullptr;
    int rule = 0;  // counted from 1, as the names count
    HWND radio = nullptr;
    HWND enabled = nullptr;
    std::vector<HWND> days;   // 日 月 火 水 木 金 土 祝
    std::vector<HWND> times;  // start hour, start minute, end hour, end minute
    HWND remove = nullptr;
};

inline const wchar_t* const RULE_DAY_NAMES[] = {L"日", L"月", L"火", L"水", L"木", L"金", L"土", L"祝"};
inline const wchar_t* const RULE_TIME_NAMES[] = {L"開始時", L"開始分", L"終了時", L"終了分"};

// "ルール12 有効" gives 12 and "有効"; anything else nothing.
inline std::optional<std::pair<int, std::wstring>> split_rule_name(const std::wstring& name) {
    const std::wstring prefix = L"ルール";
    const std::size_t blank = name.find(L' ');
    if (name.rfind(prefix, 0) != 0 || blank == std::wstring::npos || blank == prefix.size()) return std::nullopt;
    int number = 0;
    for (std::size_t at = prefix.size(); at < blank; ++at) {
        if (name[at] < L'0' || name[at] > L'9') return std::nullopt;
        number = number * 10 + (name[at] - L'0');
    }
    return std::make_pair(number, name.substr(blank + 1));
}

// What MSAA takes as the name of a control of the row: a button's text, or for an edit the text
// of the static just before it.
inline std::wstring row_control_name(HWND control) {
    if (_wcsicmp(class_name(control).c_str(), L"Edit") != 0) return window_text(control);
    const HWND label = GetWindow(control, GW_HWNDPREV);
    return label && _wcsicmp(class_name(label).c_str(), L"Static") == 0 ? window_text(label) : std::wstring();
}

class RuleListWindow {
public:
    explicit RuleListWindow(HWND main_window) : main_window_(main_window) {}

    // The list window; the tab makes it when it is first shown.
    HWND window() const {
        if (!list_ || !IsWindow(list_)) list_ = find_child_by_class(main_window_, L"KaironRuleRows");
        return list_;
    }

    // The row of real controls, when it is shown.
    std::optional<LiveRuleRow> live() const {
        if (!window()) return std::nullopt;
        const HWND frame = GetWindow(list_, GW_CHILD);
        if (!frame || !IsWindowVisible(frame)) return std::nullopt;
        LiveRuleRow row;
        row.frame = frame;
        row.days.assign(8, nullptr);
        std::vector<HWND> edits;
        for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (_wcsicmp(class_name(child).c_str(), L"Edit") == 0) {
                edits.push_back(child);
                continue;
            }
            const auto name = split_rule_name(window_text(child));
            if (!name || _wcsicmp(class_name(child).c_str(), L"Button") != 0) continue;
            row.rule = name->first;
            if (name->second == L"選択") row.radio = child;
            if (name->second == L"有効") row.enabled = child;
            if (name->second == L"削除") row.remove = child;
            for (std::size_t day = 0; day < 8; ++day) {
                if (name->second == RULE_DAY_NAMES[day]) row.days[day] = child;
            }
        }
        std::sort(edits.begin(), edits.end(), [](HWND a, HWND b) { return window_rect(a).left < window_rect(b).left; });
        row.times = edits;
        const bool whole = row.radio && row.enabled && row.remove && row.times.size() == 4 &&
                           std::none_of(row.days.begin(), row.days.end(), [](HWND day) { return day == nullptr; });
        if (!whole) return std::nullopt;
        return row;
    }

    // The distance from one row to the next: the real row's height and the pixel above and below.
    int pitch(const LiveRuleRow& row) const {
        const RECT rect = window_rect(row.frame);
        return rect.bottom - rect.top + 2;
    }

    // The point in the list window where `control` of the real row would be on the row of
    // `rule`, in the middle of the control; `x_offset` from its left edge instead when given.
    POINT point_on(const LiveRuleRow& row, HWND control, int rule, std::optional<int> x_offset = std::nullopt) const {
        RECT rect = window_rect(control);
        MapWindowPoints(nullptr, list_, reinterpret_cast<POINT*>(&rect), 2);
        const int shift = (rule - row.rule) * pitch(row);
        return POINT{x_offset ? rect.left + *x_offset : (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 + shift};
    }

    // A click on the drawn row of `rule` where the real row has `control`.
    void click_on(const LiveRuleRow& row, HWND control, int rule, std::optional<int> x_offset = std::nullopt) const {
        click_at(list_, point_on(row, control, rule, x_offset));
    }

    // Brings the real row onto the row of `rule` (in view) by a click into its start hour, which
    // changes nothing; the real row as it then is.
    std::optional<LiveRuleRow> work_on(int rule) const {
        // A rule just added may not be drawn yet when the first click comes (the add is posted):
        // the click is made again until the real row is on the rule.
        std::optional<LiveRuleRow> moved;
        poll_until([&] {
            const auto row = live();
            if (!row) return false;
            if (row->rule != rule) click_on(*row, row->times[0], rule);
            return poll_until([&] { return (moved = live()) && moved->rule == rule; }, 1s, 5ms);
        }, 20s);
        return moved && moved->rule == rule ? moved : std::nullopt;
    }

    // Whether the window lies wholly within the list's visible area.
    bool in_view(HWND control) const {
        RECT client{};
        GetClientRect(list_, &client);
        MapWindowPoints(list_, nullptr, reinterpret_cast<POINT*>(&client), 2);
        const RECT rect = window_rect(control);
        return rect.top >= client.top && rect.bottom <= client.bottom && rect.left >= client.left &&
               rect.right <= client.right;
    }

private:
    HWND main_window_;
    mutable HWND list_ = nullptr;
};

}  // namespace e2e
