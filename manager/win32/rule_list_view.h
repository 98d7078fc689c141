// The rule list of the rules tab: a header and one row per rule with its selection, enabled
// flag, days and times (the rows are RuleRows).
#pragma once

#include "kairon_app.h"
#include "ui/frame.h"
#include "ui/layout.h"

namespace kairon {

class RuleRows;

class RuleListView {
public:
    // Lays the header and the rows out in `content`, a frame whose last row takes the list.
    RuleListView(ui::Frame& content, ui::Box& column, KaironApp& app);

    void draw_rules();
    void scroll_to_end();

private:
    void draw_rule_header(ui::Frame& content, ui::Box& column);

    RuleRows* rows_ = nullptr;  // belongs to the content frame
};

}  // namespace kairon
