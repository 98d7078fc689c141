/*
 * Edits a rule list owned elsewhere, together with the index of the selected rule. Adding,
 * deleting and moving change the vector first, then bring the index into line, and redraw only
 * when both agree, since the screen reads both. These three also mark the settings as changed; a
 * mere selection does not. Refused moves change nothing and only show a warning.
 */
#include "rule_list_editor.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kairon {

void RuleListEditor::select_rule(std::optional<std::size_t> position) {
    selected_rule_index_ = position;
}

void RuleListEditor::select_rule_radio_action(std::size_t position) {
    if (position >= rules_.size()) return;
    select_rule(position);
    draw_rules();
}

void RuleListEditor::add_new_rule_action() {
    RuleRecord record;
    record.id = static_cast<std::int64_t>(rules_.size()) + 1;
    record.name = "ルール " + std::to_string(record.id);
    record.active = true;
    record.start_hour = "22";
    record.start_minute = "00";
    record.end_hour = "05";
    record.end_minute = "00";
    record.days.fill(true);
    auto rule = std::make_unique<EditableRule>(record);
    // The rule lives on the heap, so the address watched here stays the same when the pointer
    // moves into the list.
    changes_.watch_rule(*rule);
    rules_.push_back(std::move(rule));
    changes_.set_changed();
    select_rule(rules_.size() - 1);
    screen_([](RuleListScreen& screen) {
        screen.draw_rules();
        screen.scroll_rules_to_end();
    });
}

void RuleListEditor::delete_single_rule(const EditableRule* rule) {
    // Compares addresses only, so `rule` itself is never dereferenced.
    const auto found = std::find_if(rules_.begin(), rules_.end(), [rule](const auto& held) { return held.get() == rule; });
    if (found == rules_.end()) return;
    const auto position = static_cast<std::size_t>(found - rules_.begin());
    // Kept until its row is gone, so that no new rule can take its place in memory meanwhile.
    const std::unique_ptr<EditableRule> removed = std::move(*found);
    rules_.erase(found);
    // The index must keep naming the same rule: with rule 3 selected, deleting rule 1 makes it 2,
    // while deleting rule 4 leaves it at 3.
    if (selected_rule_index_) {
        if (*selected_rule_index_ == position) {
            select_rule(std::nullopt);
        } else if (*selected_rule_index_ > position) {
            select_rule(*selected_rule_index_ - 1);
        }
    }
    changes_.set_changed();
    draw_rules();
}

void RuleListEditor::move_rule(int direction) {
    if (!selected_rule_index_) return refuse_move("移動するルールを選択してください。");
    // Signed, so that moving up from 0 gives -1 and not a huge unsigned index.
    const auto target = static_cast<std::int64_t>(*selected_rule_index_) + direction;
    if (target < 0) return refuse_move("これ以上上に移動できません。");
    if (target >= static_cast<std::int64_t>(rules_.size())) return refuse_move("これ以上下に移動できません。");
    std::swap(rules_[*selected_rule_index_], rules_[static_cast<std::size_t>(target)]);
    select_rule(static_cast<std::size_t>(target));
    draw_rules();
    changes_.set_changed();
}

void RuleListEditor::draw_rules() {
    screen_([](RuleListScreen& screen) { screen.draw_rules(); });
}

void RuleListEditor::refuse_move(const char* text) {
    messages_.show_message(nullptr, MessageKind::warning, "移動エラー", text);
}

}  // namespace kairon
