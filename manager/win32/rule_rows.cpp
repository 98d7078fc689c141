#include "rule_rows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// What a cell of a rule's row is.
enum class CellKind {
    Radio,   // the radio button that selects the rule
    Check,   // a check box of one of the rule's flags
    Day,     // the same for a day, with the day's caption beside it
    Time,    // an entry of a time part, named by the hidden label before it
    Text,    // a fixed text between the entries
    Button,  // a push button that acts on the rule
};

// The boxes of the row's layout: the line itself and the groups of cells within it.
enum class RowGroup { Line, Days, Times, Start, End };

struct GroupPlace {
    RowGroup within;
    ui::Insets margin{};
};

// By RowGroup: the box that each group's box lies in (the line for the line itself), and its margin.
constexpr std::array<GroupPlace, 5> GROUP_PLACES = {{
    {RowGroup::Line},                  // the line
    {RowGroup::Line, {4, 0, 6, 0}},    // the eight days
    {RowGroup::Line, {3, 0, 3, 0}},    // the time input: start 〜 end
    {RowGroup::Times},                 // the start's hour : minute
    {RowGroup::Times},                 // the end's
}};

struct RowCell {
    CellKind kind;
    RowGroup group;
    ui::Insets margin{};
    // What a screen reader calls the control after the rule's number: "有効" in "ルール3 有効".
    const wchar_t* name = nullptr;
    // A day's caption, a fixed text, a button's text.
    const wchar_t* text = L"";
    // The rule's member that the cell shows: a day of `days`, or a time part with its keystroke check.
    std::size_t day = 0;
    Observable<std::string> EditableRule::*time = nullptr;
    bool (*accepts)(std::string_view proposed) = nullptr;
    int width_chars = 0;
};

// A rule's row, cell by cell in the order of the tab stops (each name label comes just before
// its entry). The radio button shows the selection, which is the list's, not the rule's.
constexpr std::array ROW_CELLS = {
    RowCell{.kind = CellKind::Radio, .group = RowGroup::Line, .margin = {2, 0, 2, 0}, .name = L"選択"},
    RowCell{.kind = CellKind::Check, .group = RowGroup::Line, .margin = {2, 0, 2, 0}, .name = L"有効"},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"日", .text = L"日", .day = 0},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"月", .text = L"月", .day = 1},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"火", .text = L"火", .day = 2},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"水", .text = L"水", .day = 3},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"木", .text = L"木", .day = 4},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"金", .text = L"金", .day = 5},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"土", .text = L"土", .day = 6},
    RowCell{.kind = CellKind::Day, .group = RowGroup::Days, .margin = {1, 0, 1, 0}, .name = L"祝", .text = L"祝", .day = 7},
    RowCell{.kind = CellKind::Time, .group = RowGroup::Start, .name = L"開始時", .time = &EditableRule::start_hour_var,
            .accepts = validate_time_input_hour, .width_chars = 2},
    RowCell{.kind = CellKind::Text, .group = RowGroup::Start, .text = L":"},
    RowCell{.kind = CellKind::Time, .group = RowGroup::Start, .name = L"開始分", .time = &EditableRule::start_minute_var,
            .accepts = validate_time_input_minute, .width_chars = 2},
    RowCell{.kind = CellKind::Text, .group = RowGroup::Times, .margin = {2, 0, 2, 0}, .text = L"〜"},
    RowCell{.kind = CellKind::Time, .group = RowGroup::End, .name = L"終了時", .time = &EditableRule::end_hour_var,
            .accepts = validate_time_input_hour, .width_chars = 2},
    RowCell{.kind = CellKind::Text, .group = RowGroup::End, .text = L":"},
    RowCell{.kind = CellKind::Time, .group = RowGroup::End, .name = L"終了分", .time = &EditableRule::end_minute_var,
            .accepts = validate_time_input_minute, .width_chars = 2},
    RowCell{.kind = CellKind::Button, .group = RowGroup::Line, .margin = {3, 0, 0, 0}, .name = L"削除", .text = L"削除",
            .width_chars = 4},
};

// The rule's flag that a check box shows: `active`, or a day.
template <class Rule>
auto& flag_of(const RowCell& cell, Rule& rule) {
    return cell.kind == CellKind::Day ? rule.days[cell.day] : rule.active;
}

// The box of `group` in the row's layout, made (in the box it lies in) when first asked for.
ui::Box& group_box(std::array<ui::Box*, GROUP_PLACES.size()>& boxes, RowGroup group) {
    ui::Box*& box = boxes[static_cast<std::size_t>(group)];
    if (!box) {
        const GroupPlace& place = GROUP_PLACES[static_cast<std::size_t>(group)];
        box = &group_box(boxes, place.within).add(ui::horizontal_box(), {.margin = place.margin});
    }
    return *box;
}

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

// The row of real controls, one for each cell of ROW_CELLS. The drawn rows copy its look, cell by
// cell.
class LiveRuleRow : public ui::Frame {
public:
    bool create(ui::Container& parent, RuleRows& rows);

    // Shows the rule at `index` (binds its controls to it and names them after its place), and
    // whether the list has it selected.
    void show_rule(std::size_t index, EditableRule& rule);
    // Keeps no binding to a rule, which may be gone.
    void let_go();
    std::size_t index() const { return index_; }
    const EditableRule* rule() const { return rule_; }
    void focus_first() { cells_.front().control().focus(); }
    void focus_last() { cells_.back().control().focus(); }

    // Draws `rule` as this row would show it, with the row's top-left at `origin`.
    void draw_copy(HDC dc, const ui::ControlPainter& painter, POINT origin, const EditableRule& rule, bool selected,
                   ui::Color background);
    // A click at `point` within the row (the live row lies over the clicked row by now): acts on
    // the control there as a click on it would.
    void press_at(POINT point);
    // Takes the places of the cells after the row has been laid out.
    void measure_cells();

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    // The controls are made in the order of the tab stops, each name label just before the entry
    // it names; that order stays.
    bool keeps_tab_order() const override { return true; }

private:
    // A cell's control (one of them, by the cell's kind) and its place within the row.
    struct LiveCell {
        ui::RowToggle* toggle = nullptr;
        ui::NameLabel* name_label = nullptr;  // before an entry, which it names
        ui::Entry* entry = nullptr;
        ui::Label* text = nullptr;
        ui::RowButton* button = nullptr;
        ui::Rect rect;

        ui::Control& control() const;
        // The window that carries the cell's name for screen readers.
        HWND named_window() const { return name_label ? name_label->hwnd() : control().hwnd(); }
    };

    bool selected_rule_shown() const { return background() == SELECTED_ROW; }
    void draw_caption(HDC dc, const ui::ControlPainter& painter, POINT origin, const RowCell& cell,
                      const LiveCell& live) const;
    void paint_captions(HDC dc);
    void draw_button(const DRAWITEMSTRUCT& item, const wchar_t* text);

    RuleRows* rows_ = nullptr;
    std::size_t index_ = SIZE_MAX;
    EditableRule* rule_ = nullptr;
    std::array<LiveCell, ROW_CELLS.size()> cells_{};
};

ui::Control& LiveRuleRow::LiveCell::control() const {
    if (toggle) return *toggle;
    if (entry) return *entry;
    if (text) return *text;
    return *button;
}

bool LiveRuleRow::create(ui::Container& parent, RuleRows& rows) {
    rows_ = &rows;
    if (!ui::Frame::create(parent, ui::FrameArgs{.inner_margin = ROW_PADDING})) return false;
    std::array<ui::Box*, GROUP_PLACES.size()> boxes{};
    boxes[static_cast<std::size_t>(RowGroup::Line)] = &set_layout(ui::horizontal_box());
    for (std::size_t at = 0; at < ROW_CELLS.size(); ++at) {
        const RowCell& cell = ROW_CELLS[at];
        LiveCell& live = cells_[at];
        ui::Box& box = group_box(boxes, cell.group);
        switch (cell.kind) {
            case CellKind::Radio:
                // The row's first control (see ui::TabEdge).
                live.toggle = &add<ui::RowToggle>(rows, true, cell.text, -1);
                live.toggle->on_press = [this] { rows_->select(index_); };
                break;
            case CellKind::Check:
            case CellKind::Day:
                live.toggle = &add<ui::RowToggle>(rows, false, cell.text, 0);
                break;
            case CellKind::Time: {
                live.name_label = &add<ui::NameLabel>(ui::LabelArgs{});
                box.add(*live.name_label);
                // Each keystroke is judged on the whole text it would leave.
                ui::EntryArgs args;
                args.width_chars = cell.width_chars;
                args.centered = true;
                args.validator = [accepts = cell.accepts](const std::wstring& proposed) { return accepts(to_utf8(proposed)); };
                live.entry = &add<ui::Entry>(args);
                break;
            }
            case CellKind::Text: {
                ui::LabelArgs args;
                args.text = cell.text;
                live.text = &add<ui::Label>(args);
                break;
            }
            case CellKind::Button: {
                ui::ButtonArgs args;
                args.text = cell.text;
                args.width_chars = cell.width_chars;
                args.on_click = [this] { rows_->remove(index_); };
                live.button = &add<ui::RowButton>(rows, args);
                break;
            }
        }
        box.add(live.control(), {.margin = cell.margin});
    }
    return true;
}

void LiveRuleRow::show_rule(std::size_t index, EditableRule& rule) {
    const bool selected = rows_->is_selected(index);
    const bool renamed = index != index_;
    const bool restyled = selected_rule_shown() != selected;
    const bool rebound = rule_ != &rule;
    ui::RowToggle& radio = *cells_.front().toggle;
    if (!renamed && !restyled && !rebound) {
        radio.set_checked(selected);
        return;
    }
    // The controls change unseen and the row is drawn once afterwards: each box and entry would
    // otherwise draw itself at every change.
    const bool drawing = is_visible();
    if (drawing) ::SendMessageW(hwnd(), WM_SETREDRAW, FALSE, 0);
    index_ = index;
    rule_ = &rule;
    if (restyled) set_background(selected ? std::optional<ui::Color>(SELECTED_ROW) : std::nullopt);
    for (std::size_t at = 0; at < ROW_CELLS.size(); ++at) {
        const RowCell& cell = ROW_CELLS[at];
        const LiveCell& live = cells_[at];
        if (renamed && cell.name) ::SetWindowTextW(live.named_window(), control_name(index, cell.name).c_str());
        switch (cell.kind) {
            case CellKind::Radio:
                live.toggle->set_checked(selected);
                break;
            case CellKind::Check:
            case CellKind::Day:
                // A row that shows the same rule as before keeps its bindings.
                if (rebound) live.toggle->bind(Binding<bool>::to(flag_of(cell, rule)));
                break;
            case CellKind::Time:
                if (rebound) live.entry->bind(wide_binding(rule.*cell.time));
                break;
            case CellKind::Text:
            case CellKind::Button:
                break;
        }
    }
    if (drawing) {
        ::SendMessageW(hwnd(), WM_SETREDRAW, TRUE, 0);
        ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

void LiveRuleRow::let_go() {
    if (!rule_) return;
    rule_ = nullptr;
    for (std::size_t at = 0; at < ROW_CELLS.size(); ++at) {
        switch (ROW_CELLS[at].kind) {
            case CellKind::Check:
            case CellKind::Day:
                cells_[at].toggle->bind({});
                break;
            case CellKind::Time:
                cells_[at].entry->bind({});
                break;
            case CellKind::Radio:
            case CellKind::Text:
            case CellKind::Button:
                break;
        }
    }
}

void LiveRuleRow::measure_cells() {
    for (LiveCell& live : cells_) {
        // A toggle's room holds its caption too, which its window leaves to the row.
        live.rect = live.toggle ? live.toggle->slot() : rect_in(hwnd(), live.control().hwnd());
    }
}

void LiveRuleRow::draw_copy(HDC dc, const ui::ControlPainter& painter, POINT origin, const EditableRule& rule,
                            bool selected, ui::Color background) {
    RECT row{};
    ::GetClientRect(hwnd(), &row);
    ::OffsetRect(&row, origin.x, origin.y);
    ::FillRect(dc, &row, ui::brush_for(selected ? SELECTED_ROW : background));
    const ui::Color text_color = ui::system_color(COLOR_WINDOWTEXT);
    for (std::size_t at = 0; at < ROW_CELLS.size(); ++at) {
        const RowCell& cell = ROW_CELLS[at];
        const LiveCell& live = cells_[at];
        const ui::Rect rect{live.rect.x + origin.x, live.rect.y + origin.y, live.rect.width, live.rect.height};
        switch (cell.kind) {
            case CellKind::Radio:
                painter.radio_mark(dc, rect, selected);
                break;
            case CellKind::Check:
            case CellKind::Day:
                painter.check_mark(dc, rect, flag_of(cell, rule).get());
                draw_caption(dc, painter, origin, cell, live);
                break;
            case CellKind::Time:
                painter.entry(dc, rect, to_wide((rule.*cell.time).get()), font_of(live.entry->hwnd()), true);
                break;
            case CellKind::Text:
                painter.label(dc, rect, cell.text, font_of(live.text->hwnd()), text_color, false);
                break;
            case CellKind::Button:
                painter.push_button(dc, rect, cell.text, font_of(live.button->hwnd()), false, false);
                break;
        }
    }
}

// A day's caption beside its mark, with the row's top-left at `origin`.
void LiveRuleRow::draw_caption(HDC dc, const ui::ControlPainter& painter, POINT origin, const RowCell& cell,
                               const LiveCell& live) const {
    if (cell.kind != CellKind::Day) return;
    const ui::Rect caption = live.toggle->caption_rect(dpi());
    painter.label(dc, {caption.x + origin.x, caption.y + origin.y, caption.width, caption.height}, cell.text,
                  font_of(live.toggle->hwnd()), ui::system_color(COLOR_WINDOWTEXT), true);
}

void LiveRuleRow::press_at(POINT point) {
    for (std::size_t at = 0; at < ROW_CELLS.size(); ++at) {
        const LiveCell& live = cells_[at];
        if (!contains(live.rect, point)) continue;
        switch (ROW_CELLS[at].kind) {
            case CellKind::Radio:
            case CellKind::Check:
            case CellKind::Day:
                live.toggle->focus();
                live.toggle->press();
                return;
            case CellKind::Time: {
                live.entry->focus();
                // The caret goes where the click was, as in any edit.
                const LRESULT character_at = ::SendMessageW(live.entry->hwnd(), EM_CHARFROMPOS, 0,
                                                            MAKELPARAM(point.x - live.rect.x, point.y - live.rect.y));
                const WPARAM character = LOWORD(character_at);
                ::SendMessageW(live.entry->hwnd(), EM_SETSEL, character, static_cast<LPARAM>(character));
                return;
            }
            case CellKind::Button:
                live.button->focus();
                live.button->click();
                return;
            case CellKind::Text:
                break;  // between the controls
        }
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
            for (std::size_t at = 0; at < ROW_CELLS.size(); ++at) {
                if (cells_[at].button && cells_[at].button->hwnd() == item.hwndItem) {
                    draw_button(item, ROW_CELLS[at].text);
                    return TRUE;
                }
            }
            break;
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
    const HWND focus = ::GetFocus();
    for (std::size_t at = 0; at < ROW_CELLS.size(); ++at) {
        const LiveCell& live = cells_[at];
        draw_caption(dc, painter, POINT{0, 0}, ROW_CELLS[at], live);
        if (live.toggle && live.toggle->hwnd() == focus) painter.focus(dc, live.rect);
    }
}

// The live row's "削除", drawn by the painter that draws it on the other rows.
void LiveRuleRow::draw_button(const DRAWITEMSTRUCT& item, const wchar_t* text) {
    const ui::ControlPainter painter(item.hwndItem);
    const ui::Rect bounds{item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
                          item.rcItem.bottom - item.rcItem.top};
    ::FillRect(item.hDC, &item.rcItem, ui::brush_for(background()));
    painter.push_button(item.hDC, bounds, text, font_of(item.hwndItem), (item.itemState & ODS_SELECTED) != 0,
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

bool RuleRows::is_selected(std::size_t index) const {
    const std::optional<std::size_t> selected = editor_->selected_rule_index();
    return selected && *selected == index;
}

ui::RowGeometry RuleRows::geometry(int dpi) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    return ui::RowGeometry(live_->measure(dpi).height, ui::scale(ROW_MARGIN, dpi), {client.right, client.bottom}, count_,
                           first_);
}

ui::Size RuleRows::natural_size(int dpi) {
    const ui::Size row = live_->measure(dpi);
    return {row.width + ui::scale(ROW_MARGIN, dpi).horizontal() + ui::system_metric(SM_CXVSCROLL, dpi),
            geometry(dpi).pitch()};
}

void RuleRows::draw_rules() {
    const auto& rules = editor_->rules();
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
    first_ = geometry(dpi()).within_range(first_);
    // Every drawn row anew, from the rules and the selection as they are now.
    ::InvalidateRect(hwnd(), nullptr, FALSE);
    place_live_row();
    update_scroll_bar();
}

void RuleRows::invalidate_row(std::size_t index) {
    const ui::RowGeometry rows = geometry(dpi());
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const int top = rows.row_top(index);
    const RECT row{0, top, client.right, top + rows.pitch()};
    ::InvalidateRect(hwnd(), &row, FALSE);
}

void RuleRows::move_live_row(std::size_t index) {
    auto& rules = editor_->rules();
    if (index >= rules.size()) return;
    const std::size_t old_index = live_->index();
    live_->show_rule(index, *rules[index]);
    if (old_index != index) {
        // The row the live row leaves is drawn; the one it comes to is covered.
        if (old_index < count_) invalidate_row(old_index);
        place_live_row();
    }
}

void RuleRows::place_live_row() {
    if (!live_ || !hwnd()) return;
    const int dpi = this->dpi();
    RECT before{};
    ::GetWindowRect(live_->hwnd(), &before);
    live_->place(geometry(dpi).row_bounds(std::min(live_->index(), count_)), dpi);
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
    first_ = geometry(dpi()).within_range(first_);
    place_live_row();
    update_scroll_bar();
    ::InvalidateRect(hwnd(), nullptr, FALSE);
}

void RuleRows::scroll_to(std::size_t first_index) {
    first_ = geometry(dpi()).within_range(first_index);
    place_live_row();
    update_scroll_bar();
    ::InvalidateRect(hwnd(), nullptr, FALSE);
}

void RuleRows::scroll_to_end() { scroll_to(count_); }

void RuleRows::bring_into_view(std::size_t index) {
    if (const std::size_t first = geometry(dpi()).first_showing(index); first != first_) scroll_to(first);
}

// The live row goes to the rule at `index`, scrolled into view first, so that the row is placed
// once, where it stays.
void RuleRows::move_live_row_into_view(std::size_t index) {
    const ui::RowGeometry rows = geometry(dpi());
    if (const std::size_t first = rows.first_showing(index); first != first_) {
        first_ = rows.within_range(first);
        update_scroll_bar();
        ::InvalidateRect(hwnd(), nullptr, FALSE);
    }
    move_live_row(index);
    place_live_row();
}

void RuleRows::update_scroll_bar() { geometry(dpi()).show_scroll_bar(scroll_bar_, hwnd()); }

void RuleRows::scroll_by_bar(WPARAM wparam) {
    if (const auto target = geometry(dpi()).first_by_bar(hwnd(), wparam)) scroll_to(*target);
}

void RuleRows::scroll_by_lines(int lines) { scroll_to(geometry(dpi()).first_after_lines(lines)); }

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
    const ui::RowGeometry rows = geometry(dpi());
    const std::optional<std::size_t> index = rows.index_at(point.y);
    if (!index) return;
    move_live_row(*index);
    const ui::Rect row = rows.row_bounds(*index);
    press_live_row(POINT{point.x - row.x, point.y - row.y});
}

void RuleRows::press_live_row(POINT point) {
    moving_focus_ = true;
    live_->press_at(point);
    moving_focus_ = false;
}

void RuleRows::paint(HDC dc, const RECT& client) {
    const ui::ControlPainter painter(hwnd());
    const ui::Color back = background();
    ::FillRect(dc, &client, ui::brush_for(back));
    const auto& rules = editor_->rules();
    const ui::RowGeometry rows = geometry(dpi());
    for (std::size_t index = first_; index < count_ && index < rules.size(); ++index) {
        if (rows.row_top(index) >= client.bottom) break;
        // The live row lies over its own place.
        if (index == live_->index() && live_->is_visible()) continue;
        const ui::Rect row = rows.row_bounds(index);
        live_->draw_copy(dc, painter, POINT{row.x, row.y}, *rules[index], is_selected(index), back);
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
