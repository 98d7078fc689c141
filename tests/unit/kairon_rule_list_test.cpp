// The rules tab's list editing: selecting, adding, deleting and moving rules.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

std::vector<std::string> names(KaironApp& app) {
    std::vector<std::string> result;
    for (const auto& rule : app.settings().rules) result.push_back(rule->name_var.get());
    return result;
}

std::optional<std::size_t> selected(KaironApp& app) { return app.rule_list().selected_rule_index(); }

class RuleListTest : public KaironAppTest {
protected:
    KaironApp& with_rules(int count) {
        KaironApp& app = start();
        for (int i = 0; i < count; ++i) app.rule_list().add_new_rule_action();
        return app;
    }
};

TEST_F(RuleListTest, AnAddedRuleIsTheNightRuleOnEveryDaySelectedAndScrolledTo) {
    KaironApp& app = start();
    EXPECT_FALSE(selected(app)) << "no selection at start";
    app.rule_list().add_new_rule_action();
    ASSERT_EQ(app.settings().rules.size(), 1u);
    const RuleRecord rule = app.settings().rules[0]->record();
    EXPECT_EQ(rule.id, 1);
    EXPECT_EQ(rule.name, "ルール 1");
    EXPECT_TRUE(rule.active);
    EXPECT_EQ(rule.start_hour + ":" + rule.start_minute + "-" + rule.end_hour + ":" + rule.end_minute, "22:00-05:00");
    EXPECT_EQ(rule.days, (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
    EXPECT_EQ(selected(app), 0u);
    EXPECT_TRUE(app.changes().settings_changed());
    EXPECT_EQ(std::vector<std::string>(screen_.events.end() - 2, screen_.events.end()),
              (std::vector<std::string>{"draw rules", "scroll to end"}));
    app.settings().rules[0]->start_minute_var.set("30");
    const int refreshes = screen_.dirty_refreshes;
    app.settings().rules[0]->days[0].set(false);
    EXPECT_EQ(screen_.dirty_refreshes, refreshes + 1) << "an added rule's values are watched";
}

TEST_F(RuleListTest, IdentifiersCountThePositionAndMayRepeat) {
    KaironApp& app = with_rules(3);
    app.rule_list().delete_single_rule(app.settings().rules[0].get());
    app.rule_list().add_new_rule_action();
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 2", "ルール 3", "ルール 3"}));
    EXPECT_EQ(app.settings().rules[1]->id, app.settings().rules[2]->id);
}

TEST_F(RuleListTest, DeletingKeepsTheSelectionOnItsRule) {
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
        KaironApp& app = with_rules(4);
        app.rule_list().delete_single_rule(app.settings().rules[3].get());  // the selected one: none is selected now
        ASSERT_FALSE(selected(app)) << c.label;
        if (c.selected_before) app.rule_list().select_rule_radio_action(*c.selected_before);
        const EditableRule* kept = c.selected_after ? app.settings().rules[*c.selected_before].get() : nullptr;
        app.rule_list().delete_single_rule(app.settings().rules[c.deleted].get());
        EXPECT_EQ(app.settings().rules.size(), 2u) << c.label;
        EXPECT_EQ(selected(app), c.selected_after) << c.label;
        if (c.selected_after) {
            EXPECT_EQ(app.settings().rules[*c.selected_after].get(), kept) << c.label;
        }
    }
    KaironApp& app = with_rules(2);
    const EditableRule outsider{RuleRecord{}};
    app.rule_list().delete_single_rule(&outsider);
    EXPECT_EQ(app.settings().rules.size(), 2u) << "a rule that is not in the list is not deleted";
}

TEST_F(RuleListTest, MovingSwapsWithTheNeighbourAndTheSelectionFollows) {
    KaironApp& app = with_rules(3);
    app.rule_list().select_rule_radio_action(2);
    app.rule_list().move_rule(-1);
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 1", "ルール 3", "ルール 2"}));
    EXPECT_EQ(selected(app), 1u);
    app.rule_list().move_rule(-1);
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 3", "ルール 1", "ルール 2"}));
    EXPECT_EQ(selected(app), 0u);
}

TEST_F(RuleListTest, MovingWithoutASelectionOrPastAnEndWarnsAndChangesNothing) {
    place_ovix();
    KaironApp& app = with_rules(2);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    const int draws = screen_.rule_draws;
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
        app.rule_list().select_rule_radio_action(*c.selection);
        const int before = screen_.rule_draws;
        app.rule_list().move_rule(c.direction);
        ASSERT_NE(screen_.last("移動エラー"), nullptr);
        EXPECT_EQ(screen_.last("移動エラー")->kind, MessageKind::warning);
        EXPECT_EQ(screen_.last("移動エラー")->text, c.text);
        EXPECT_EQ(screen_.rule_draws, before);
    }
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 1", "ルール 2"}));
    EXPECT_FALSE(app.changes().settings_changed()) << "selecting and refused moves mark nothing";
    EXPECT_GT(screen_.rule_draws, draws);

    app.rule_list().delete_single_rule(app.settings().rules[1].get());
    EXPECT_FALSE(selected(app));
    app.rule_list().move_rule(-1);
    EXPECT_EQ(screen_.last("移動エラー")->text, "移動するルールを選択してください。");
}

TEST_F(RuleListTest, TheSelectionSurvivesASaveAndItsRebuild) {
    place_ovix();
    KaironApp& app = with_rules(3);
    app.rule_list().select_rule_radio_action(1);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    EXPECT_EQ(selected(app), 1u);
}

}  // namespace
}  // namespace kairon::test
