// The rule list of the rules tab: a header and one row per rule with its selection, enabled
// flag, days and times. Only the rows in view exist; each shows the rule at its place, so that
// selecting, adding, deleting and moving answer at once however many rules there are.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "kairon_app.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/entry.h"
#include "ui/frame.h"
#include "ui/radio_group.h"
#include "ui/virtual_rows.h"

namespace kairon {

class RuleListView {
public:
    // Lays the header and the rows out in `content`, a frame whose last row takes the list.
    RuleListView(ui::Frame& content, ui::Box& column, KaironApp& app);

    void draw_rules();
    void scroll_to_end();

private:
    // The controls of one row, which show the rule at `index`.
    struct Row {
        ui::Frame* frame = nullptr;
        ui::RadioButton* radio = nullptr;
        ui::CheckBox* enabled = nullptr;
        std::array<ui::CheckBox*, 8> days{};
        std::array<ui::Entry*, 4> times{};  // start hour, start minute, end hour, end minute
        std::size_t index = 0;
        const EditableRule* rule = nullptr;  // the rule its controls are bound to
        std::optional<bool> selected;
    };

    void draw_rule_header(ui::Frame& content, ui::Box& column);
    void make_row(ui::Frame& frame, std::size_t slot);
    void show_rule(std::size_t slot, std::size_t index);
    void let_go(std::size_t slot);
    ui::Entry& draw_time_input(ui::Frame& row, ui::Box& line, bool hour);
    void style_row(Row& row, bool selected);

    KaironApp& app_;
    ui::VirtualRows* rows_ = nullptr;
    std::unique_ptr<ui::RadioGroup<std::int64_t>> selection_;
    std::vector<Row> slots_;
};

}  // namespace kairon
