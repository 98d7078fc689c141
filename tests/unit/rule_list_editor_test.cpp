// The rule list editor with a view of its own: the view is told to draw while it exists, and
// the editing goes on the same with no view at all.
#include "rule_list_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "holiday_fakes.h"

namespace kairon {
namespace {

class CountingMarker : public ChangeMarker {
public:
    void set_changed() override { ++changes; }
    void watch_rule(EditableRule&) override { ++watched; }
    int changes = 0;
    int watched = 0;
};

class RecordingView : public RuleListScreen {
public:
    void draw_rules() override { calls.push_back("draw"); }
    void scroll_rules_to_end() override { calls.push_back("scroll to end"); }
    std::vector<std::string> calls;
};

class RuleListEditorTest : public ::testing::Test {
protected:
    std::vector<std::unique_ptr<EditableRule>> rules;
    CountingMarker changes;
    testing::FakeMessageBoxes messages;
    RuleListEditor editor{rules, changes, messages};
    RecordingView view;
};

TEST_F(RuleListEditorTest, TheViewIsToldWhileItIsThereAndTheEditingNeedsNone) {
    editor.add_new_rule_action();
    EXPECT_EQ(rules.size(), 1u) << "no view yet";
    EXPECT_EQ(editor.selected_rule_index(), 0u);
    {
        const PortBinding<RuleListScreen> shown(editor.screen(), view);
        EXPECT_TRUE(editor.screen().filled());
        editor.add_new_rule_action();
        editor.move_rule(-1);
        editor.move_rule(-1);  // refused: at the top already
        editor.select_rule_radio_action(1);
        editor.delete_single_rule(rules[0].get());
        EXPECT_EQ(view.calls, (std::vector<std::string>{"draw", "scroll to end", "draw", "draw", "draw"}));
        EXPECT_EQ(messages.messages.size(), 1u);
    }
    EXPECT_FALSE(editor.screen().filled()) << "the view is gone";
    view.calls.clear();
    editor.add_new_rule_action();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(rules.size(), 2u);
    EXPECT_EQ(changes.changes, 5);
    EXPECT_EQ(changes.watched, 3);
}

// A view built anew takes the slot over; the old one's end leaves the new one in it.
TEST_F(RuleListEditorTest, ANewViewTakesTheSlotOver) {
    RecordingView rebuilt;
    std::optional<PortBinding<RuleListScreen>> old_view;
    old_view.emplace(editor.screen(), view);
    const PortBinding<RuleListScreen> new_view(editor.screen(), rebuilt);
    old_view.reset();
    editor.add_new_rule_action();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(rebuilt.calls, (std::vector<std::string>{"draw", "scroll to end"}));
}

// A view that outlives its editor (the window goes after the application) lets go of nothing.
TEST(PortSlotTest, EitherMayGoFirst) {
    RecordingView view;
    std::optional<PortSlot<RuleListScreen>> slot;
    slot.emplace();
    {
        const PortBinding<RuleListScreen> binding(*slot, view);
        (*slot)([](RuleListScreen& screen) { screen.draw_rules(); });
        slot.reset();
    }
    EXPECT_EQ(view.calls, std::vector<std::string>{"draw"});
}

}  // namespace
}  // namespace kairon
