// The rule list of the rules tab: a header and one row per rule with its selection, enabled
// flag, days and times (the rows are RuleRows).
#pragma once

#include "port_slot.h"
#include "rule_list_editor.h"
#include "ui/frame.h"
#include "ui/layout.h"

namespace kairon {

class RuleRows;

// The rule list editor's view while it exists.
class RuleListView final : public RuleListScreen {
public:
    // Lays the header and the rows out in `content`, a frame whose last row takes the list.
    RuleListView(ui::Frame& content, ui::Box& column, RuleListEditor& editor);

    void draw_rules() override;
    void scroll_rules_to_end() override;

private:
    void draw_rule_header(ui::Frame& content, ui::Box& column);

    RuleRows* rows_ = nullptr;  // belongs to the content frame
    PortBinding<RuleListScreen> binding_;
};

}  // namespace kairon
