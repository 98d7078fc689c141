#include "rule_list_view.h"

#include "bindings.h"
#include "ui/label.h"
#include "ui/layout.h"

namespace kairon {
namespace {

const ui::Color SELECTED_ROW = ui::color("#E0E0E0");

ui::LabelStyle caption_style() {
    ui::LabelStyle style = ui::theme().label;
    style.font = ui::FontSpec{L"Meiryo UI", 10, true};
    return style;
}

}  // namespace

RuleListView::RuleListView(ui::Frame& content, ui::Box& column, KaironApp& app) : app_(app) {
    // The radio buttons of all rows share the selection: each stands for the position it shows.
    RuleListEditor& editor = app_.rule_list();
    selection_ = std::make_unique<ui::RadioGroup<std::int64_t>>(ui::Binding<std::int64_t>::to(editor.rule_radio_var()));
    selection_->on_change = [this] {
        if (const auto position = app_.rule_list().rule_radio_var().get(); position >= 0) {
            app_.rule_list().select_rule_radio_action(static_cast<std::size_t>(position));
        }
    };
    draw_rule_header(content, column);
    ui::VirtualRowsArgs args;
    args.make_row = [this](ui::Frame& frame, std::size_t slot) { make_row(frame, slot); };
    args.show_item = [this](ui::Frame&, std::size_t slot, std::size_t index) { show_rule(slot, index); };
    args.hide_item = [this](ui::Frame&, std::size_t slot) { let_go(slot); };
    // A row follows its rule: adding, deleting and moving fill only the rows whose rule is new;
    // adding jumps to the end, whose rows are kept ready.
    args.keep_end_ready = true;
    args.item_key = [this](std::size_t index) -> const void* {
        const auto& rules = app_.settings().rules;
        return index < rules.size() ? rules[index].get() : nullptr;
    };
    args.row_margin = {0, 1, 0, 1};
    args.row_padding = ui::Insets::all(2);
    rows_ = &content.add<ui::VirtualRows>(args);
    column.add(*rows_, {.align = ui::Alignment::Fill, .expand = 1});
    draw_rules();
}

void RuleListView::draw_rule_header(ui::Frame& content, ui::Box& column) {
    auto& header = content.add<ui::Frame>(ui::FrameArgs{.inner_margin = {2, 0, 2, 0}});
    column.add(header, {.margin = {0, 0, 0, 5}, .align = ui::Alignment::Fill});
    auto& captions = header.set_layout(ui::horizontal_box());
    const struct {
        const wchar_t* text;
        int width_chars;
        int gap;
    } columns[] = {{L"選択", 3, 2}, {L"有効", 3, 3}, {L"曜日設定", 33, 5}, {L"時間帯・制限（※日またぎ対応）", 30, 3}};
    for (const auto& caption : columns) {
        ui::LabelArgs args;
        args.text = caption.text;
        args.style = caption_style();
        args.width_chars = caption.width_chars;
        captions.add(header.add<ui::Label>(args), {.margin = {caption.gap, 0, caption.gap, 0}});
    }
}

void RuleListView::draw_rules() {
    rows_->set_count(app_.settings().rules.size());
}

void RuleListView::scroll_to_end() { rows_->scroll_to_end(); }

void RuleListView::make_row(ui::Frame& frame, std::size_t slot) {
    if (slots_.size() <= slot) slots_.resize(slot + 1);
    Row& row = slots_[slot];
    row.frame = &frame;
    frame.on_click = [this, slot] { app_.rule_list().select_rule_radio_action(slots_[slot].index); };
    auto& line = frame.set_layout(ui::horizontal_box());

    row.radio = &selection_->add(frame, -1, ui::RadioButtonArgs{});
    line.add(*row.radio, {.margin = {2, 0, 2, 0}});
    row.enabled = &frame.add<ui::CheckBox>(ui::CheckBoxArgs{});
    line.add(*row.enabled, {.margin = {2, 0, 2, 0}});

    static const wchar_t* const captions[] = {L"日", L"月", L"火", L"水", L"木", L"金", L"土", L"祝"};
    auto& days = line.add(ui::horizontal_box(), {.margin = {4, 0, 6, 0}});
    for (std::size_t day = 0; day < row.days.size(); ++day) {
        ui::CheckBoxArgs args;
        args.text = captions[day];
        row.days[day] = &frame.add<ui::CheckBox>(args);
        days.add(*row.days[day], {.margin = {1, 0, 1, 0}});
    }

    auto& times = line.add(ui::horizontal_box(), {.margin = {3, 0, 3, 0}});
    auto& start = times.add(ui::horizontal_box());
    row.times[0] = &draw_time_input(frame, start, true);
    row.times[1] = &draw_time_input(frame, start, false);
    ui::LabelArgs wave;
    wave.text = L"〜";
    times.add(frame.add<ui::Label>(wave), {.margin = {2, 0, 2, 0}});
    auto& end = times.add(ui::horizontal_box());
    row.times[2] = &draw_time_input(frame, end, true);
    row.times[3] = &draw_time_input(frame, end, false);

    ui::ButtonArgs remove;
    remove.text = L"削除";
    remove.width_chars = 4;
    remove.on_click = [this, slot] {
        const auto& rules = app_.settings().rules;
        const std::size_t index = slots_[slot].index;
        if (index < rules.size()) app_.rule_list().delete_single_rule(rules[index].get());
    };
    line.add(frame.add<ui::Button>(remove), {.margin = {3, 0, 0, 0}});
}

// The time input: the hour, ":" and the minute, each judged at every keystroke.
ui::Entry& RuleListView::draw_time_input(ui::Frame& row, ui::Box& line, bool hour) {
    ui::EntryArgs args;
    args.width_chars = 2;
    args.centered = true;
    if (hour) {
        args.validator = [](const std::wstring& proposed) { return validate_time_input_hour(to_utf8(proposed)); };
    } else {
        args.validator = [](const std::wstring& proposed) { return validate_time_input_minute(to_utf8(proposed)); };
    }
    ui::Entry& entry = row.add<ui::Entry>(args);
    line.add(entry);
    if (hour) {
        ui::LabelArgs colon;
        colon.text = L":";
        line.add(row.add<ui::Label>(colon));
    }
    return entry;
}

void RuleListView::show_rule(std::size_t slot, std::size_t index) {
    Row& row = slots_.at(slot);
    // A layout between a change of the list and its redrawing may still count the old rules.
    if (index >= app_.settings().rules.size()) {
        let_go(slot);
        return;
    }
    EditableRule& rule = *app_.settings().rules[index];
    if (row.index != index || !row.rule) {
        row.index = index;
        selection_->set_value(row.radio->slot(), static_cast<std::int64_t>(index));
    }
    const std::optional<std::size_t> selected = app_.rule_list().selected_rule_index();
    style_row(row, selected && *selected == index);
    // A row that shows the same rule as before keeps its bindings.
    if (row.rule == &rule) return;
    row.rule = &rule;
    row.enabled->bind(ui::Binding<bool>::to(rule.active));
    for (std::size_t day = 0; day < row.days.size(); ++day) row.days[day]->bind(ui::Binding<bool>::to(rule.days[day]));
    row.times[0]->bind(wide_binding(rule.start_hour_var));
    row.times[1]->bind(wide_binding(rule.start_minute_var));
    row.times[2]->bind(wide_binding(rule.end_hour_var));
    row.times[3]->bind(wide_binding(rule.end_minute_var));
}

// A hidden row keeps no binding to a rule: the rule may have been deleted.
void RuleListView::let_go(std::size_t slot) {
    Row& row = slots_.at(slot);
    if (!row.rule) return;
    row.rule = nullptr;
    row.enabled->bind({});
    for (ui::CheckBox* day : row.days) day->bind({});
    for (ui::Entry* time : row.times) time->bind({});
}

void RuleListView::style_row(Row& row, bool selected) {
    if (row.selected == selected) return;
    row.selected = selected;
    row.frame->set_background(selected ? std::optional<ui::Color>(SELECTED_ROW) : std::nullopt);
    ::RedrawWindow(row.frame->hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

}  // namespace kairon
