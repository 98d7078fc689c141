// The rule list editor with a view of its own: the view is told to draw while it exists, and
// the editing goes on the same with no view at all; the rules' identifiers, the selection through
// deleting and moving, and the refused moves.
#include "rule_list_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "holiday_fakes.h"

namespace kairon {
namespace {

// Counts the editor's reports of a change and the rules it hands over to be watched, so that a
// test can tell an edit from a mere selection.
class RuleListMarks : public ChangeMarker {
public:
    void set_changed() override { ++changes; }
    void watch_rule(EditableRule&) override { ++watched; }
    int changes = 0;
    int watched = 0;
};

// Keeps the calls in the order they arrive, since drawing has to come before scrolling to a row
// that was just added.
class RecordingView : public RuleListScreen {
public:
    void draw_rules() override { calls.push_back("draw"); }
    void scroll_rules_to_end() override { calls.push_back("scroll to end"); }
    std::vector<std::string> calls;
};

// Holds an editor over a list the test can read directly. No view is bound at first; a test that
// wants one binds it to the editor's slot.
class RuleListEditorTest : public ::testing::Test {
protected:
    void with_rules(int count) {
        for (int i = 0; i < count; ++i) editor.add_new_rule_action();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& rule : rules) result.push_back(rule->name_var.get());
        return result;
    }

    // The editor works on this very list and on the two objects after it, so all three are
    // declared before it and outlive it.
    std::vector<std::unique_ptr<EditableRule>> rules;
    RuleListMarks changes;
    testing::FakeMessageBoxes messages;
    RuleListEditor editor{rules, changes, messages};
    RecordingView view;
};

TEST_F(RuleListEditorTest, TheViewIsToldWhileItIsThereAndTheEditingNeedsNone) {
    editor.add_new_rule_action();
    EXPECT_EQ(rules.size(), 1u) << "no view yet";
    EXPECT_EQ(editor.selected_rule_index(), 0u);
    {
        // The view is in the slot for as long as this binding lives, that is, to the end of the
        // block.
        const PortBinding<RuleListScreen> shown(editor.screen(), view);
        EXPECT_TRUE(editor.screen().filled());
        editor.add_new_rule_action();
        editor.move_rule(-1);
        editor.move_rule(-1);  // refused: at the top already
        editor.select_rule_radio_action(1);
        editor.delete_single_rule(rules[0].get());
        // Adding gives the first two calls; the accepted move, the selection and the deletion draw
        // once each, and the refused move draws nothing.
        EXPECT_EQ(view.calls, (std::vector<std::string>{"draw", "scroll to end", "draw", "draw", "draw"}));
        EXPECT_EQ(messages.messages.size(), 1u);
    }
    EXPECT_FALSE(editor.screen().filled()) << "the view is gone";
    view.calls.clear();
    editor.add_new_rule_action();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(rules.size(), 2u);
    // Three additions, one move and one deletion; the selection and the refused move do not count.
    EXPECT_EQ(changes.changes, 5);
    EXPECT_EQ(changes.watched, 3);
}

// A view built anew takes the slot over; the old one's end leaves the new one in it.
TEST_F(RuleListEditorTest, ANewViewTakesTheSlotOver) {
    RecordingView rebuilt;
    // Held in an optional so that the old binding can end while the new one is still alive, which
    // the usual reverse order of destruction would not allow.
    std::optional<PortBinding<RuleListScreen>> old_view;
    old_view.emplace(editor.screen(), view);
    const PortBinding<RuleListScreen> new_view(editor.screen(), rebuilt);
    // Ending a binding may empty the slot only if its own view is still the one in it; otherwise
    // the rebuilt view would be told nothing from here on.
    old_view.reset();
    editor.add_new_rule_action();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(rebuilt.calls, (std::vector<std::string>{"draw", "scroll to end"}));
}

TEST_F(RuleListEditorTest, IdentifiersCountThePositionAndMayRepeat) {
    with_rules(3);
    editor.delete_single_rule(rules[0].get());
    editor.add_new_rule_action();
    // After the deletion two rules remain, so the new one is numbered 2 + 1 = 3 although a rule 3
    // exists already.
    EXPECT_EQ(names(), (std::vector<std::string>{"ルール 2", "ルール 3", "ルール 3"}));
    // An id therefore does not single out a rule; deletion goes by the object's address instead.
    EXPECT_EQ(rules[1]->id, rules[2]->id);
}

TEST_F(RuleListEditorTest, DeletingKeepsTheSelectionOnItsRule) {
    struct Case {
        const char* label;
        std::optional<std::size_t> selected_before;
        std::size_t deleted;
        std::optional<std::size_t> selected_after;
    };
    const Case cases[] = {
        {"no selection", std::nullopt, 1, std::nullopt},
        {"the selected rule", 1, 1, std::nullopt},
        {"a rule above", 2, 0, 1},
        {"a rule below", 0, 2, 0},
    };
    for (const Case& c : cases) {
        // Each case has a list and an editor of its own, so no selection is carried over from the
        // case before.
        std::vector<std::unique_ptr<EditableRule>> case_rules;
        RuleListEditor case_editor{case_rules, changes, messages};
        for (int i = 0; i < 4; ++i) case_editor.add_new_rule_action();
        // Adding selects the new rule, so there is no direct way to start with none selected: a
        // fourth rule is added and deleted, which leaves three rules and no selection.
        case_editor.delete_single_rule(case_rules[3].get());  // the selected one: none is selected now
        ASSERT_FALSE(case_editor.selected_rule_index()) << c.label;
        if (c.selected_before) case_editor.select_rule_radio_action(*c.selected_before);
        // The address is taken before the deletion, because indices shift but the rule objects
        // stay where they are. With rule 2 selected and rule 0 deleted, the same object must be
        // found at index 1.
        const EditableRule* kept = c.selected_after ? case_rules[*c.selected_before].get() : nullptr;
        case_editor.delete_single_rule(case_rules[c.deleted].get());
        EXPECT_EQ(case_rules.size(), 2u) << c.label;
        EXPECT_EQ(case_editor.selected_rule_index(), c.selected_after) << c.label;
        if (c.selected_after) {
            EXPECT_EQ(case_rules[*c.selected_after].get(), kept) << c.label;
        }
    }
    with_rules(2);
    // Equal content would not make it a member of the list, as only the address counts.
    const EditableRule outsider{RuleRecord{}};
    editor.delete_single_rule(&outsider);
    EXPECT_EQ(rules.size(), 2u) << "a rule that is not in the list is not deleted";
}

TEST_F(RuleListEditorTest, MovingSwapsWithTheNeighbourAndTheSelectionFollows) {
    with_rules(3);
    editor.select_rule_radio_action(2);
    editor.move_rule(-1);
    // The names travel with their rules and are not renumbered by position.
    EXPECT_EQ(names(), (std::vector<std::string>{"ルール 1", "ルール 3", "ルール 2"}));
    EXPECT_EQ(editor.selected_rule_index(), 1u);
    editor.move_rule(-1);
    EXPECT_EQ(names(), (std::vector<std::string>{"ルール 3", "ルール 1", "ルール 2"}));
    EXPECT_EQ(editor.selected_rule_index(), 0u);
}

TEST_F(RuleListEditorTest, MovingWithoutASelectionOrPastAnEndWarnsAndChangesNothing) {
    with_rules(2);
    const PortBinding<RuleListScreen> shown(editor.screen(), view);
    const int marks = changes.changes;
    struct Case {
        std::optional<std::size_t> selection;
        int direction;
        const char* text;
    };
    const Case cases[] = {
        {0, -1, "これ以上上に移動できません。"},
        {1, +1, "これ以上下に移動できません。"},
    };
    for (const Case& c : cases) {
        editor.select_rule_radio_action(*c.selection);
        // Taken after the selection, which draws by itself, so that only calls made by the refused
        // move would show.
        const std::size_t before = view.calls.size();
        editor.move_rule(c.direction);
        ASSERT_NE(messages.last("移動エラー"), nullptr);
        EXPECT_EQ(messages.last("移動エラー")->kind, MessageKind::warning);
        // The two cases expect different texts, so a message left from the first cannot satisfy
        // the second.
        EXPECT_EQ(messages.last("移動エラー")->text, c.text);
        EXPECT_EQ(view.calls.size(), before);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"ルール 1", "ルール 2"}));
    EXPECT_EQ(changes.changes, marks) << "selecting and refused moves mark nothing";
    EXPECT_FALSE(view.calls.empty()) << "a selection draws";

    // The last case left rule 1 selected, so deleting it clears the selection for the check that
    // follows.
    editor.delete_single_rule(rules[1].get());
    EXPECT_FALSE(editor.selected_rule_index());
    editor.move_rule(-1);
    EXPECT_EQ(messages.last("移動エラー")->text, "移動するルールを選択してください。");
}

// A view that outlives its editor (the window goes after the application) lets go of nothing.
TEST(PortSlotTest, EitherMayGoFirst) {
    RecordingView view;
    std::optional<PortSlot<RuleListScreen>> slot;
    slot.emplace();
    {
        const PortBinding<RuleListScreen> binding(*slot, view);
        (*slot)([](RuleListScreen& screen) { screen.draw_rules(); });
        // The slot goes while the binding is still alive; when the binding ends at the closing
        // brace it must not reach into the destroyed slot.
        slot.reset();
    }
    EXPECT_EQ(view.calls, std::vector<std::string>{"draw"});
}

}  // namespace
}  // namespace kairon
