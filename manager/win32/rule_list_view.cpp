/*
 * Shows the rule list as a line of captions above a RuleRows control. The constructor builds both
 * and draws the rules once; after that, draw and scroll requests are passed straight on to the
 * rows.
 */
#include "rule_list_view.h"

#include "rule_rows.h"
#include "ui/label.h"

namespace kairon {
namespace {

ui::LabelStyle caption_style() {
    ui::LabelStyle style = ui::theme().label;
    style.font = ui::FontSpec{L"Meiryo UI", 10, true};
    return style;
}

}  // namespace

RuleListView::RuleListView(ui::Frame& content, ui::Box& column, RuleListEditor& editor)
    : binding_(editor.screen(), *this) {
    draw_rule_header(content, column);
    // rows_ is null until here, though binding_ is already set up, so neither draw_rules() nor
    // scroll_rules_to_end() may run earlier.
    rows_ = &content.add<RuleRows>(editor);
    column.add(*rows_, {.align = ui::Alignment::Fill, .expand = 1});
    draw_rules();
}

void RuleListView::draw_rule_header(ui::Frame& content, ui::Box& column) {
    auto& header = content.add<ui::Frame>(ui::FrameArgs{.inner_margin = {2, 0, 2, 0}});
    column.add(header, {.margin = {0, 0, 0, 5}, .align = ui::Alignment::Fill});
    auto& captions = header.set_layout(ui::horizontal_box());
    // The gap goes on both sides of a caption: 有効, with 3, gets 3 on its left and 3 on its right.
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

void RuleListView::draw_rules() { rows_->draw_rules(); }

void RuleListView::scroll_rules_to_end() { rows_->scroll_to_end(); }

}  // namespace kairon
