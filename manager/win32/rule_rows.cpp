#include "rule_rows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "ui/dpi.h"
#include "ui/drawn_controls.h"
#include "ui/entry.h"
#include "ui/frame.h"
#include "ui/gdi_handles.h"
#include "ui/label.h"
#include "ui/layout.h"
#include "ui/name_label.h"
#include "ui/row_button.h"
#include "ui/row_toggle.h"

namespace kairon {
namespace {

constexpr wchar_t RULE_ROWS_CLASS[] = L"KaironRuleRows";
const ui::Color SELECTED_ROW = ui::color("#E0E0E0");
constexpr ui::Insets ROW_MARGIN{0, 1, 0, 1};
constexpr ui::Insets ROW_PADDING = ui::Insets::all(2);

constexpr std::array<const wchar_t*, 8> DAY_CAPTIONS = {L"日", L"月", L"火", L"水", L"木", L"金", L"土", L"祝"};
constexpr std::array<const wchar_t*, 4> TIME_PART_NAMES = {L"開始時", L"開始分", L"終了時", L"終了分"};

// What a screen reader calls a control of the rule at `index`: "ルール3 有効".
std::wstring control_name(std::size_t index, const wchar_t* what) {
    return L"ルール" + std::to_wstring(index + 1) + L" " + what;
}

HFONT font_of(HWND window) { return reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)); }

// Where a control lies within the row.
ui::Rect rect_in(HWND row, HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, row, reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

POINT point_of(LPARAM lparam) {
    return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

bool contains(const ui::Rect& rect, POINT point) {
    return point.x >= rect.x && point.x < rect.right() && point.y >= rect.y && point.y < rect.bottom();
}

}  // namespace

// The row of real controls. The drawn rows copy its look, control by control.
class LiveRuleRow : public ui::Frame {
public:
    bool create(ui::Container& parent, RuleRows& rows);

    // Shows the rule at `index` (binds its controls to it and names them after its place).
    void show_rule(std::size_t index, EditableRule& rule, bool selected);
    // Keeps no binding to a rule, which may be gone.
    void let_go();
    std::size_t index() const { return index_; }
    const EditableRule* rule() const { return rule_; }
    void focus_first() { radio_->focus(); }
    void focus_last() { remove_->focus(); }

    // Draws `rule` as this row would show it, with the row's top-left at `origin`.
    void draw_copy(HDC dc, const ui::ControlPainter& painter, POINT origin, const EditableRule& rule, bool selected,
                   ui::Color background);
    // A click at `point` within the row (the live row lies over the clicked row by now): acts on
    // the control there as a click on it would.
    void press_at(POINT point);
    // Takes the places of the controls after the row has been laid out.
    void measure_cells();

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    // The controls are made in the order of the tab stops, each name label just before the entry
    // it names; that order stays.
    bool keeps_tab_order() const override { return true; }

private:
    void draw_day_settings(ui::Box& days);
    void draw_time_input(ui::Box& line, std::size_t part);
    void paint_captions(HDC dc);
    void draw_button(const DRAWITEMSTRUCT& item);

    RuleRows* rows_ = nullptr;
    std::size_t index_ = SIZE_MAX;
    EditableRule* rule_ = nullptr;
    std::optional<bool> selected_;
    ui::RowToggle* radio_ = nullptr;
    ui::RowToggle* enabled_ = nullptr;
    std::array<ui::RowToggle*, 8> days_{};
    std::array<ui::NameLabel*, 4> time_names_{};
    std::array<ui::Entry*, 4> times_{};  // start hour, start minute, end hour, end minute
    std::vector<ui::Label*> texts_;      // ":", "〜", ":"
    ui::RowButton* remove_ = nullptr;
    // The places of the entries, the texts and the button within the row.
    std::array<ui::Rect, 4> time_rects_{};
    std::vector<ui::Rect> text_rects_;
    ui::Rect remove_rect_;
};

bool LiveRuleRow::create(ui::Container& parent, RuleRows& rows) {
    rows_ = &rows;
    if (!ui::Frame::create(parent, ui::FrameArgs{.inner_margin = ROW_PADDING})) return false;
    auto& line = set_layout(ui::horizontal_box());

    radio_ = &add<ui::RowToggle>(rows, true, L"", -1);
    radio_->on_press = [this] { rows_->select(index_); };
    line.add(*radio_, {.margin = {2, 0, 2, 0}});
    enabled_ = &add<ui::RowToggle>(rows, false, L"", 0);
    line.add(*enabled_, {.margin = {2, 0, 2, 0}});

    draw_day_settings(line.add(ui::horizontal_box(), {.margin = {4, 0, 6, 0}}));

    auto& times = line.add(ui::horizontal_box(), {.margin = {3, 0, 3, 0}});
    auto& start = times.add(ui::horizontal_box());
    draw_time_input(start, 0);
    draw_time_input(start, 1);
    ui::LabelArgs wave;
    wave.text = L"〜";
    texts_.push_back(&add<ui::Label>(wave));
    times.add(*texts_.back(), {.margin = {2, 0, 2, 0}});
    auto& end = times.add(ui::horizontal_box());
    draw_time_input(end, 2);
    draw_time_input(end, 3);

    ui::ButtonArgs remove;
    remove.text = L"削除";
    remove.width_chars = 4;
    remove.on_click = [this] { rows_->remove(index_); };
    remove_ = &add<ui::RowButton>(rows, remove);
    line.add(*remove_, {.margin = {3, 0, 0, 0}});
    return true;
}

// The eight day boxes, captioned 日月火水木金土祝.
void LiveRuleRow::draw_day_settings(ui::Box& days) {
    for (std::size_t day = 0; day < days_.size(); ++day) {
        days_[day] = &add<ui::RowToggle>(*rows_, false, DAY_CAPTIONS[day], 0);
        days.add(*days_[day], {.margin = {1, 0, 1, 0}});
    }
}

// The time input: the hour, ":" and the minute, each judged at every keystroke.
void LiveRuleRow::draw_time_input(ui::Box& line, std::size_t part) {
    const bool hour = part % 2 == 0;
    time_names_[part] = &add<ui::NameLabel>(ui::LabelArgs{});
    line.add(*time_names_[part]);
    ui::EntryArgs args;
    args.width_chars = 2;
    args.centered = true;
    if (hour) {
        args.validator = [](const std::wstring& proposed) { return validate_time_input_hour(to_utf8(proposed)); };
    } else {
        args.validator = [](const std::wstring& proposed) { return validate_time_input_minute(to_utf8(proposed)); };
    }
    times_[part] = &add<ui::Entry>(args);
    line.add(*times_[part]);
    if (hour) {
        ui::LabelArgs colon;
        colon.text = L":";
        texts_.push_back(&add<ui::Label>(colon));
        line.add(*texts_.back());
    }
}

void LiveRuleRow::show_rule(std::size_t index, EditableRule& rule, bool selected) {
    const bool renamed = index != index_;
    const bool restyled = selected_ != selected;
    const bool rebound = rule_ != &rule;
    if (!renamed && !restyled && !rebound) {
        radio_->set_checked(selected);
        return;
    }
    // The controls change unseen and the row is drawn once afterwards: each box and entry would
    // otherwise draw itself at every change.
    const bool drawing = is_visible();
    if (drawing) ::SendMessageW(hwnd(), WM_SETREDRAW, FALSE, 0);
    if (renamed) {
        index_ = index;
        ::SetWindowTextW(radio_->hwnd(), control_name(index, L"選択").c_str());
        ::SetWindowTextW(enabled_->hwnd(), control_name(index, L"有効").c_str());
        for (std::size_t day = 0; day < days_.size(); ++day) {
            ::SetWindowTextW(days_[day]->hwnd(), control_name(index, DAY_CAPTIONS[day]).c_str());
        }
        for (std::size_t part = 0; part < times_.size(); ++part) {
            ::SetWindowTextW(time_names_[part]->hwnd(), control_name(index, TIME_PART_NAMES[part]).c_str());
        }
        ::SetWindowTextW(remove_->hwnd(), control_name(index, L"削除").c_str());
    }
    radio_->set_checked(selected);
    if (restyled) {
        selected_ = selected;
        set_background(selected ? std::optional<ui::Color>(SELECTED_ROW) : std::nullopt);
    }
    // A row that shows the same rule as before keeps its bindings.
    if (rebound) {
        rule_ = &rule;
        enabled_->bind(Binding<bool>::to(rule.active));
        for (std::size_t day = 0; day < days_.size(); ++day) days_[day]->bind(Binding<bool>::to(rule.days[day]));
        times_[0]->bind(wide_binding(rule.start_hour_var));
        times_[1]->bind(wide_binding(rule.start_minute_var));
        times_[2]->bind(wide_binding(rule.end_hour_var));
        times_[3]->bind(wide_binding(rule.end_minute_var));
    }
    if (drawing) {
        ::SendMessageW(hwnd(), WM_SETREDRAW, TRUE, 0);
        ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void LiveRuleRow::let_go() {
    if (!rule_) return;
    rule_ = nullptr;
    enabled_->bind({});
    for (ui::RowToggle* day : days_) day->bind({});
    for (ui::Entry* time : times_) time->bind({});
}

void LiveRuleRow::measure_cells() {
    for (std::size_t part = 0; part < times_.size(); ++part) time_rects_[part] = rect_in(hwnd(), times_[part]->hwnd());
    text_rects_.clear();
    for (ui::Label* text : texts_) text_rects_.push_back(rect_in(hwnd(), text->hwnd()));
    remove_rect_ = rect_in(hwnd(), remove_->hwnd());
}

void LiveRuleRow::draw_copy(HDC dc, const ui::ControlPainter& painter, POINT origin, const EditableRule& rule,
                            bool selected, ui::Color background) {
    const int dpi = this->dpi();
    const auto moved = [origin](const ui::Rect& rect) {
        return ui::Rect{rect.x + origin.x, rect.y + origin.y, rect.width, rect.height};
    };
    RECT row{};
    ::GetClientRect(hwnd(), &row);
    ::OffsetRect(&row, origin.x, origin.y);
    ::FillRect(dc, &row, ui::brush_for(selected ? SELECTED_ROW : background));

    const HFONT toggle_font = font_of(radio_->hwnd());
    const ui::Color text_color = ui::system_color(COLOR_WINDOWTEXT);
    painter.radio_mark(dc, moved(radio_->slot()), selected);
    painter.check_mark(dc, moved(enabled_->slot()), rule.active.get());
    for (std::size_t day = 0; day < days_.size(); ++day) {
        painter.check_mark(dc, moved(days_[day]->slot()), rule.days[day].get());
        painter.label(dc, moved(days_[day]->caption_rect(dpi)), days_[day]->caption(), toggle_font, text_color, true);
    }
    const std::array<const Observable<std::string>*, 4> times = {&rule.start_hour_var, &rule.start_minute_var,
                                                                  &rule.end_hour_var, &rule.end_minute_var};
    for (std::size_t part = 0; part < times.size(); ++part) {
        painter.entry(dc, moved(time_rects_[part]), to_wide(times[part]->get()), font_of(times_[part]->hwnd()), true);
    }
    for (std::size_t text = 0; text < texts_.size() && text < text_rects_.size(); ++text) {
        painter.label(dc, moved(text_rects_[text]), texts_[text]->text(), font_of(texts_[text]->hwnd()), text_color,
                      false);
    }
    painter.push_button(dc, moved(remove_rect_), L"削除", font_of(remove_->hwnd()), false, false);
}

void LiveRuleRow::press_at(POINT point) {
    for (ui::RowToggle* toggle : {radio_, enabled_}) {
        if (contains(toggle->slot(), point)) {
            toggle->focus();
            toggle->press();
            return;
        }
    }
    for (ui::RowToggle* day : days_) {
        if (contains(day->slot(), point)) {
            day->focus();
            day->press();
            return;
        }
    }
    for (std::size_t part = 0; part < times_.size(); ++part) {
        if (!contains(time_rects_[part], point)) continue;
        ui::Entry& entry = *times_[part];
        entry.focus();
        // The caret goes where the click was, as in any edit.
        const LRESULT at = ::SendMessageW(entry.hwnd(), EM_CHARFROMPOS, 0,
                                          MAKELPARAM(point.x - time_rects_[part].x, point.y - time_rects_[part].y));
        const WPARAM character = LOWORD(at);
        ::SendMessageW(entry.hwnd(), EM_SETSEL, character, static_cast<LPARAM>(character));
        return;
    }
    if (contains(remove_rect_, point)) {
        remove_->focus();
        remove_->click();
        return;
    }
    rows_->select(index_);
}

LRESULT LiveRuleRow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            const ui::window_paint painting(hwnd());
            paint_captions(painting.dc());
            return 0;
        }
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            if (item.hwndItem != remove_->hwnd()) break;
            draw_button(item);
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            rows_->press_live_row(point_of(lparam));
            return 0;
        default:
            break;
    }
    return ui::Frame::handle_message(message, wparam, lparam);
}

// The captions of the day boxes, and the focus around a box and its caption.
void LiveRuleRow::paint_captions(HDC dc) {
    const ui::ControlPainter painter(hwnd());
    const int dpi = this->dpi();
    const HFONT font = font_of(radio_->hwnd());
    const ui::Color text_color = ui::system_color(COLOR_WINDOWTEXT);
    for (ui::RowToggle* day : days_) painter.label(dc, day->caption_rect(dpi), day->caption(), font, text_color, true);
    const HWND focus = ::GetFocus();
    for (ui::RowToggle* toggle : {radio_, enabled_}) {
        if (toggle->hwnd() == focus) painter.focus(dc, toggle->slot());
    }
    for (ui::RowToggle* day : days_) {
        if (day->hwnd() == focus) painter.focus(dc, day->slot());
    }
}

void LiveRuleRow::draw_button(const DRAWITEMSTRUCT& item) {
    const ui::ControlPainter painter(item.hwndItem);
    const ui::Rect bounds{item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
                          item.rcItem.bottom - item.rcItem.top};
    ::FillRect(item.hDC, &item.rcItem, ui::brush_for(background()));
    painter.push_button(item.hDC, bounds, L"削除", font_of(item.hwndItem), (item.itemState & ODS_SELECTED) != 0,
                        (item.itemState & ODS_FOCUS) != 0);
}

// The list --------------------------------------------------------------------------------------

bool RuleRows::create(ui::Container& parent, RuleListEditor& editor) {
    editor_ = &editor;
    set_parent_container(&parent);
    if (!create_own_control(parent, RULE_ROWS_CLASS, WS_VSCROLL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, font())) {
        return false;
    }
    live_ = &add<LiveRuleRow>(*this);
    ::ShowWindow(live_->hwnd(), SW_HIDE);
    return true;
}

ui::Insets RuleRows::row_margin(int dpi) const { return ui::scale(ROW_MARGIN, dpi); }

int RuleRows::row_pitch(int dpi) { return live_->measure(dpi).height + row_margin(dpi).vertical(); }

ui::Size RuleRows::natural_size(int dpi) {
    const ui::Size row = live_->measure(dpi);
    return {row.width + row_margin(dpi).horizontal() + ui::system_metric(SM_CXVSCROLL, dpi), row_pitch(dpi)};
}

std::size_t RuleRows::whole_rows_in_view(int dpi) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    return static_cast<std::size_t>(std::max(1, static_cast<int>(client.bottom) / std::max(1, row_pitch(dpi))));
}

std::size_t RuleRows::last_first_index(int dpi) {
    const std::size_t whole = whole_rows_in_view(dpi);
    return count_ > whole ? count_ - whole : 0;
}

int RuleRows::row_top(std::size_t index, int dpi) {
    return (static_cast<int>(index) - static_cast<int>(first_)) * row_pitch(dpi);
}

void RuleRows::draw_rules() {
    const auto& rules = editor_->rules();
    const std::optional<std::size_t> selected = editor_->selected_rule_index();
    // A change of the selection alone redraws the two rows it concerns; any other change all.
    std::vector<const EditableRule*> shown;
    shown.reserve(rules.size());
    for (const auto& rule : rules) shown.push_back(rule.get());
    const bool same_rules = shown == shown_rules_;
    const std::optional<std::size_t> was_selected = shown_selected_;
    shown_rules_ = std::move(shown);
    shown_selected_ = selected;
    count_ = rules.size();
    if (count_ == 0) {
        live_->let_go();
        if (::IsChild(live_->hwnd(), ::GetFocus())) ::SetFocus(hwnd());
        ::ShowWindow(live_->hwnd(), SW_HIDE);
    } else {
        // The live row follows its rule; when that is gone, it stays at its place in the list.
        std::size_t index = live_->rule() ? std::min(live_->index(), count_ - 1) : 0;
        for (std::size_t at = 0; at < count_; ++at) {
            if (rules[at].get() == live_->rule()) index = at;
        }
        if (live_->rule() && rules[index].get() != live_->rule()) live_->let_go();
        move_live_row(index);
        if (!live_->is_visible()) ::ShowWindow(live_->hwnd(), SW_SHOWNA);
    }
    const std::size_t first = std::min(first_, last_first_index(dpi()));
    if (same_rules && first == first_) {
        if (was_selected != selected) {
            if (was_selected) invalidate_row(*was_selected);
            if (selected) invalidate_row(*selected);
        }
    } else {
        first_ = first;
        ::InvalidateRect(hwnd(), nullptr, FALSE);
    }
    place_live_row();
    update_scroll_bar();
}

void RuleRows::invalidate_row(std::size_t index) {
    const int dpi = this->dpi();
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const int top = row_top(index, dpi);
    const RECT row{0, top, client.right, top + row_pitch(dpi)};
    ::InvalidateRect(hwnd(), &row, FALSE);
}

void RuleRows::move_live_row(std::size_t index) {
    auto& rules = editor_->rules();
    if (index >= rules.size()) return;
    const std::optional<std::size_t> selected = editor_->selected_rule_index();
    const std::size_t old_index = live_->index();
    live_->show_rule(index, *rules[index], selected && *selected == index);
    if (old_index != index) {
        // The row the live row leaves is drawn; the one it comes to is covered.
        if (old_index < count_) invalidate_row(old_index);
        place_live_row();
    }
}

void RuleRows::place_live_row() {
    if (!live_ || !hwnd()) return;
    const int dpi = this->dpi();
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const ui::Insets margin = row_margin(dpi);
    const int pitch = row_pitch(dpi);
    const std::size_t index = std::min(live_->index(), count_);
    RECT before{};
    ::GetWindowRect(live_->hwnd(), &before);
    live_->place({margin.left, row_top(index, dpi) + margin.top,
                  std::max(0, static_cast<int>(client.right) - margin.horizontal()), pitch - margin.vertical()},
                 dpi);
    RECT after{};
    ::GetWindowRect(live_->hwnd(), &after);
    // A moved row is drawn anew at its place, never from pixels it had elsewhere.
    if (!::EqualRect(&before, &after)) {
        ::RedrawWindow(live_->hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    live_->measure_cells();
}

void RuleRows::place(const ui::Rect& bounds, int dpi) {
    Control::place(bounds, dpi);
    relayout();
}

void RuleRows::relayout() {
    if (!hwnd()) return;
    first_ = std::min(first_, last_first_index(dpi()));
    place_live_row();
    update_scroll_bar();
    ::InvalidateRect(hwnd(), nullptr, FALSE);
}

void RuleRows::scroll_to(std::size_t first_index) {
    first_ = std::min(first_index, last_first_index(dpi()));
    place_live_row();
    update_scroll_bar();
    ::InvalidateRect(hwnd(), nullptr, FALSE);
}

void RuleRows::scroll_to_end() { scroll_to(count_); }

std::size_t RuleRows::first_showing(std::size_t index) {
    const std::size_t whole = whole_rows_in_view(dpi());
    if (index < first_) return index;
    if (index >= first_ + whole) return index + 1 - whole;
    return first_;
}

void RuleRows::bring_into_view(std::size_t index) {
    if (const std::size_t first = first_showing(index); first != first_) scroll_to(first);
}

// The live row goes to the rule at `index`, scrolled into view first, so that the row is placed
// once, where it stays.
void RuleRows::move_live_row_into_view(std::size_t index) {
    if (const std::size_t first = first_showing(index); first != first_) {
        first_ = std::min(first, last_first_index(dpi()));
        update_scroll_bar();
        ::InvalidateRect(hwnd(), nullptr, FALSE);
    }
    move_live_row(index);
    place_live_row();
}

void RuleRows::update_scroll_bar() { scroll_bar_.show(hwnd(), count_, whole_rows_in_view(dpi()), first_); }

void RuleRows::scroll_by_bar(WPARAM wparam) {
    if (const auto target = ui::RowScrollBar::target(hwnd(), wparam, first_, count_)) scroll_to(*target);
}

void RuleRows::scroll_by_lines(int lines) {
    const long long target = static_cast<long long>(first_) - lines;
    scroll_to(static_cast<std::size_t>(std::max(0LL, target)));
}

void RuleRows::on_descendant_focused(ui::Control& control) {
    // The focused control comes into view, whatever brought the focus there.
    if (count_ > 0) bring_into_view(live_->index());
    ui::ScrollingPanel::on_descendant_focused(control);
}

bool RuleRows::can_step(int direction) const {
    if (!live_->rule()) return false;
    const std::size_t index = live_->index();
    return direction < 0 ? index > 0 && index < count_ : index + 1 < count_;
}

void RuleRows::step(int direction) {
    if (!can_step(direction)) return;
    move_live_row_into_view(direction < 0 ? live_->index() - 1 : live_->index() + 1);
    moving_focus_ = true;
    if (direction < 0) {
        live_->focus_last();
    } else {
        live_->focus_first();
    }
    moving_focus_ = false;
}

void RuleRows::entered(int direction) {
    if (count_ == 0) return;
    const std::size_t index = direction < 0 ? count_ - 1 : 0;
    if (live_->index() == index) return;
    move_live_row_into_view(index);
}

void RuleRows::select(std::size_t index) { editor_->select_rule_radio_action(index); }

void RuleRows::remove(std::size_t index) {
    const auto& rules = editor_->rules();
    if (index < rules.size()) editor_->delete_single_rule(rules[index].get());
}

void RuleRows::press(POINT point) {
    const int dpi = this->dpi();
    const int pitch = std::max(1, row_pitch(dpi));
    if (point.y < 0) return;
    const std::size_t index = first_ + static_cast<std::size_t>(point.y / pitch);
    if (index >= count_) return;
    move_live_row(index);
    const ui::Insets margin = row_margin(dpi);
    press_live_row(POINT{point.x - margin.left, point.y - row_top(index, dpi) - margin.top});
}

void RuleRows::press_live_row(POINT point) {
    moving_focus_ = true;
    live_->press_at(point);
    moving_focus_ = false;
}

void RuleRows::paint(HDC dc, const RECT& client) {
    const int dpi = this->dpi();
    const ui::ControlPainter painter(hwnd());
    const ui::Color back = background();
    ::FillRect(dc, &client, ui::brush_for(back));
    const auto& rules = editor_->rules();
    const std::optional<std::size_t> selected = editor_->selected_rule_index();
    const ui::Insets margin = row_margin(dpi);
    for (std::size_t index = first_; index < count_ && index < rules.size(); ++index) {
        const int top = row_top(index, dpi);
        if (top >= client.bottom) break;
        // The live row lies over its own place.
        if (index == live_->index() && live_->is_visible()) continue;
        live_->draw_copy(dc, painter, POINT{margin.left, top + margin.top}, *rules[index], selected && *selected == index,
                         back);
    }
}

LRESULT RuleRows::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            const ui::window_paint painting(hwnd());
            const HDC dc = painting.dc();
            RECT client{};
            ::GetClientRect(hwnd(), &client);
            // Drawn off screen and copied at once: rows never show half drawn.
            const ui::unique_memory_dc buffer(::CreateCompatibleDC(dc));
            const ui::unique_hbitmap bitmap(
                ::CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom)));
            if (buffer && bitmap) {
                const ui::selected_object selected(buffer.get(), bitmap.get());
                paint(buffer.get(), client);
                ::BitBlt(dc, 0, 0, client.right, client.bottom, buffer.get(), 0, 0, SRCCOPY);
            } else {
                paint(dc, client);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers everything
        case WM_LBUTTONDOWN:
            press(point_of(lparam));
            return 0;
        default:
            break;
    }
    return ui::ScrollingPanel::handle_message(message, wparam, lparam);
}

}  // namespace kairon
