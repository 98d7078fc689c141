// The rules tab's editing of the rule list: the selection, adding, deleting and moving rules.
// The rules' own values are edited through the widgets bound to them and mark by their watches;
// the list's shape changes here, and marks by an explicit call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "change_tracking.h"
#include "editable_settings.h"
#include "observable.h"
#include "port_slot.h"
#include "ui_ports.h"

namespace kairon {

class RuleListScreen {
public:
    virtual ~RuleListScreen() = default;
    // The rule list shows the rules and the selection as they are now (rows of rules that are
    // gone go, new ones come, the order and the highlighted row follow).
    virtual void draw_rules() = 0;
    // Scrolls the rule list to its very end.
    virtual void scroll_rules_to_end() = 0;
};

class RuleListEditor {
public:
    RuleListEditor(std::vector<std::unique_ptr<EditableRule>>& rules, ChangeMarker& changes, MessageBoxes& messages)
        : rules_(rules), changes_(changes), messages_(messages) {}
    RuleListEditor(const RuleListEditor&) = delete;
    RuleListEditor& operator=(const RuleListEditor&) = delete;

    // A click on a row or its radio button; a position past the end is ignored.
    void select_rule_radio_action(std::size_t position);
    // Appends the night rule on every day, selected and scrolled to.
    void add_new_rule_action();
    // The row's "削除"; a rule that is not in the list is left alone.
    void delete_single_rule(const EditableRule* rule);
    // "上へ" (-1) and "下へ" (+1): swaps the selected rule with its neighbour.
    void move_rule(int direction);

    // The rule list's view, while it exists.
    PortSlot<RuleListScreen>& screen() { return screen_; }
    // The rules in their order.
    const std::vector<std::unique_ptr<EditableRule>>& rules() const { return rules_; }

    // The selection survives every rebuild of the window.
    std::optional<std::size_t> selected_rule_index() const { return selected_rule_index_; }

private:
    void select_rule(std::optional<std::size_t> position);
    void refuse_move(const char* text);
    void draw_rules();

    std::vector<std::unique_ptr<EditableRule>>& rules_;
    ChangeMarker& changes_;
    PortSlot<RuleListScreen> screen_;
    MessageBoxes& messages_;
    std::optional<std::size_t> selected_rule_index_;
};

}  // namespace kairon
