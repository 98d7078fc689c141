// The rule list of the rules tab: one row per rule with its selection, enabled flag, days and
// times. Rows follow the rules: a change adds, removes, moves or restyles single rows, so that
// the list answers at once however many rules there are.
#pragma once

#include <memory>
#include <vector>

#include "kairon_app.h"
#include "ui/frame.h"
#include "ui/radio_group.h"
#include "ui/scroll_area.h"

namespace kairon {

class RuleListView {
public:
    // Lays the header and the rows out in the scroll area's content.
    RuleListView(ui::ScrollArea& area, KaironApp& app);

    void draw_rules();
    void scroll_to_end();

private:
    struct Row {
        const EditableRule* rule;
        ui::Frame* frame;
        bool selected;
    };

    void draw_rule_header();
    Row make_row(EditableRule& rule);
    void draw_day_settings(ui::Frame& row, ui::Box& line, EditableRule& rule);
    void draw_time_input(ui::Frame& row, ui::Box& line, Observable<std::string>& hour, Observable<std::string>& minute);
    void style_row(Row& row, bool selected);
    std::size_t position_of(const EditableRule* rule) const;

    ui::ScrollArea& area_;
    ui::Frame& list_frame_;
    ui::Box* rows_layout_ = nullptr;
    KaironApp& app_;
    std::unique_ptr<ui::RadioGroup<const EditableRule*>> selection_;
    std::vector<Row> rows_;
};

}  // namespace kairon
