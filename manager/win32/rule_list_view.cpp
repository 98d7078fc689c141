#include "rule_list_view.h"

#include <algorithm>

#include "bindings.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/entry.h"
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

RuleListView::RuleListView(ui::ScrollArea& area, KaironApp& app)
    : area_(area), list_frame_(area.content()), app_(app) {
    rows_layout_ = &list_frame_.set_layout(ui::vertical_box());
    // The radio buttons of all rows share the selection; each stands for its rule, wherever
    // the rule moves.
    Observable<std::int64_t>& radio = app_.rule_radio_var();
    ui::Binding<const EditableRule*> binding{
        [this, &radio]() -> const EditableRule* {
            const auto& rules = app_.settings().rules;
            const std::int64_t position = radio.get();
            return position >= 0 && static_cast<std::size_t>(position) < rules.size() ? rules[static_cast<std::size_t>(position)].get()
                                                                                      : nullptr;
        },
        [&radio, this](const EditableRule* const& rule) { radio.set(static_cast<std::int64_t>(position_of(rule))); },
        [&radio](std::function<void()> changed) {
            return radio.watch([changed = std::move(changed)](const std::int64_t&) { changed(); });
        }};
    selection_ = std::make_unique<ui::RadioGroup<const EditableRule*>>(binding);
    selection_->on_change = [this] {
        if (const auto position = app_.rule_radio_var().get(); position >= 0) {
            app_.select_rule_radio_action(static_cast<std::size_t>(position));
        }
    };
    draw_rule_header();
    draw_rules();
}

std::size_t RuleListView::position_of(const EditableRule* rule) const {
    const auto& rules = app_.settings().rules;
    const auto found = std::find_if(rules.begin(), rules.end(), [rule](const auto& held) { return held.get() == rule; });
    return static_cast<std::size_t>(found - rules.begin());
}

void RuleListView::draw_rule_header() {
    auto& header = list_frame_.add<ui::Frame>();
    rows_layout_->add(header, {{0, 0, 0, 5}, ui::Alignment::Fill, 0});
    auto& captions = header.set_layout(ui::horizontal_box());
    const struct {
        const wchar_t* text;
        int width_chars;
        int gap;
    } columns[] = {{L"選択", 3, 2}, {L"有効", 3, 3}, {L"曜日設定", 33, 5}, {L"時間帯・制限（※日またぎ対応）", 30, 3}};
    for (const auto& column : columns) {
        ui::LabelArgs args;
        args.text = column.text;
        args.style = caption_style();
        args.width_chars = column.width_chars;
        captions.add(header.add<ui::Label>(args), {{column.gap, 0, column.gap, 0}, ui::Alignment::Center, 0});
    }
}

void RuleListView::draw_rules() {
    const auto& rules = app_.settings().rules;
    auto in_list = [&rules](const EditableRule* rule) {
        return std::any_of(rules.begin(), rules.end(), [rule](const auto& held) { return held.get() == rule; });
    };
    // Rows of rules that are gone.
    for (auto row = rows_.begin(); row != rows_.end();) {
        if (in_list(row->rule)) {
            ++row;
            continue;
        }
        rows_layout_->remove(*row->frame);
        list_frame_.remove(*row->frame);
        row = rows_.erase(row);
    }
    // Rows in the order of the rules, new ones made on the way.
    // Rows in the order of the rules, new ones made on the way. New rows come last in the tab
    // order; rows that changed places are put in order again.
    std::vector<Row> ordered;
    ordered.reserve(rules.size());
    bool reordered = false;
    bool added = false;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.rule == rules[i].get(); });
        if (found == rows_.end()) {
            ordered.push_back(make_row(*rules[i]));
            added = true;
            reordered = reordered || i + 1 != rules.size();
        } else {
            reordered = reordered || static_cast<std::size_t>(found - rows_.begin()) != ordered.size();
            ordered.push_back(*found);
        }
    }
    rows_ = std::move(ordered);
    if (reordered || added) {
        for (const Row& row : rows_) rows_layout_->remove(*row.frame);
        for (const Row& row : rows_) rows_layout_->add(*row.frame, {{0, 1, 0, 1}, ui::Alignment::Fill, 0});
    }
    const std::optional<std::size_t> selected = app_.selected_rule_index();
    for (std::size_t i = 0; i < rows_.size(); ++i) style_row(rows_[i], selected && *selected == i);
    selection_->refresh();
    area_.relayout();
    if (reordered) list_frame_.order_tab_stops(false);
}

void RuleListView::scroll_to_end() { area_.scroll_to_end(); }

void RuleListView::style_row(Row& row, bool selected) {
    if (row.selected == selected) return;
    row.selected = selected;
    row.frame->set_background(selected ? std::optional<ui::Color>(SELECTED_ROW) : std::nullopt);
    ::RedrawWindow(row.frame->hwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

RuleListView::Row RuleListView::make_row(EditableRule& rule) {
    auto& row = list_frame_.add<ui::Frame>(ui::FrameArgs{std::nullopt, ui::Insets::all(2)});
    const EditableRule* held = &rule;
    row.on_click = [this, held] { app_.select_rule_radio_action(position_of(held)); };
    auto& line = row.set_layout(ui::horizontal_box());

    line.add(selection_->add(row, held, ui::RadioButtonArgs{}), {{2, 0, 2, 0}, ui::Alignment::Center, 0});
    ui::CheckBoxArgs enabled;
    enabled.value = ui::Binding<bool>::to(rule.active);
    enabled.on_change = [this](bool) { app_.set_changed(); };
    line.add(row.add<ui::CheckBox>(enabled), {{2, 0, 2, 0}, ui::Alignment::Center, 0});
    draw_day_settings(row, line, rule);

    auto& times = line.add(ui::horizontal_box(), {{3, 0, 3, 0}, ui::Alignment::Center, 0});
    draw_time_input(row, times, rule.start_hour_var, rule.start_minute_var);
    ui::LabelArgs wave;
    wave.text = L"〜";
    times.add(row.add<ui::Label>(wave), {{2, 0, 2, 0}, ui::Alignment::Center, 0});
    draw_time_input(row, times, rule.end_hour_var, rule.end_minute_var);

    ui::ButtonArgs remove;
    remove.text = L"削除";
    remove.width_chars = 4;
    remove.on_click = [this, held] { app_.delete_single_rule(held); };
    line.add(row.add<ui::Button>(remove), {{3, 0, 0, 0}, ui::Alignment::Center, 0});
    return Row{held, &row, false};
}

void RuleListView::draw_day_settings(ui::Frame& row, ui::Box& line, EditableRule& rule) {
    static const wchar_t* const captions[] = {L"日", L"月", L"火", L"水", L"木", L"金", L"土", L"祝"};
    auto& days = line.add(ui::horizontal_box(), {{4, 0, 6, 0}, ui::Alignment::Center, 0});
    for (std::size_t day = 0; day < rule.days.size(); ++day) {
        ui::CheckBoxArgs args;
        args.text = captions[day];
        args.value = ui::Binding<bool>::to(rule.days[day]);
        args.on_change = [this](bool) { app_.set_changed(); };
        days.add(row.add<ui::CheckBox>(args), {{1, 0, 1, 0}, ui::Alignment::Center, 0});
    }
}

void RuleListView::draw_time_input(ui::Frame& row, ui::Box& line, Observable<std::string>& hour,
                                   Observable<std::string>& minute) {
    auto& input = line.add(ui::horizontal_box(), {{}, ui::Alignment::Center, 0});
    ui::EntryArgs hour_args;
    hour_args.width_chars = 2;
    hour_args.centered = true;
    hour_args.value = wide_binding(hour);
    hour_args.validator = [this](const std::wstring& proposed) { return app_.validate_time_input_hour(to_utf8(proposed)); };
    input.add(row.add<ui::Entry>(hour_args), {{}, ui::Alignment::Center, 0});
    ui::LabelArgs colon;
    colon.text = L":";
    input.add(row.add<ui::Label>(colon), {{}, ui::Alignment::Center, 0});
    ui::EntryArgs minute_args = hour_args;
    minute_args.value = wide_binding(minute);
    minute_args.validator = [this](const std::wstring& proposed) { return app_.validate_time_input_minute(to_utf8(proposed)); };
    input.add(row.add<ui::Entry>(minute_args), {{}, ui::Alignment::Center, 0});
}

}  // namespace kairon
