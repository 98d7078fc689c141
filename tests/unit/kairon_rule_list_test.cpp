// The rules tab's list editing in the manager: an added rule is drawn and watched by the save
// bar, and the selection survives the rebuild after a save.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

// Empty while no rule is selected, so a test can tell that from index 0.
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
    // The end lies before the start: the rule runs over midnight.
    EXPECT_EQ(rule.start_hour + ":" + rule.start_minute + "-" + rule.end_hour + ":" + rule.end_minute, "22:00-05:00");
    EXPECT_EQ(rule.days, (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
    EXPECT_EQ(selected(app), 0u);
    EXPECT_TRUE(app.changes().settings_changed());
    // Only the last two events count, and their order matters: the list has to be drawn with the
    // new rule before it can scroll to it.
    EXPECT_EQ(std::vector<std::string>(screen_.events.end() - 2, screen_.events.end()),
              (std::vector<std::string>{"draw rules", "scroll to end"}));
    app.settings().rules[0]->start_minute_var.set("30");
    // Read after the first edit, so that the one further refresh can come only from the change of
    // the day.
    const int refreshes = screen_.dirty_refreshes;
    app.settings().rules[0]->days[0].set(false);
    EXPECT_EQ(screen_.dirty_refreshes, refreshes + 1) << "an added rule's values are watched";
}

TEST_F(RuleListTest, TheSelectionSurvivesASaveAndItsRebuild) {
    place_ovix();
    KaironApp& app = with_rules(3);
    // The middle one of three rules: a rebuild that fell back to the first or the last would be
    // noticed, as would one that cleared the selection.
    app.rule_list().select_rule_radio_action(1);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    EXPECT_EQ(selected(app), 1u);
}

}  // namespace
}  // namespace kairon::test
