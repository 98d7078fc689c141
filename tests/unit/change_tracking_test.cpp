// The change tracker on its own, with a save bar of its own: which writes mark, when the save
// bar is told, and that the watches stay one per value.
#include "change_tracking.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace kairon {
namespace {

class CountingSaveBar : public DirtyIndicatorScreen {
public:
    void refresh_dirty_indicator() override { ++refreshes; }
    int refreshes = 0;
};

// The entry kit hands each keystroke that would change the text to the field's validator and,
// when it accepts, writes the bound value, whose watch is what marks the settings changed.
bool type_into(Observable<std::string>& field, bool (*validator)(std::string_view), const std::string& proposed) {
    if (!validator(proposed)) return false;
    field.set(proposed);
    return true;
}

// One rule and the top-level values, watched as the manager watches them at its first build.
class ChangeTrackerTest : public ::testing::Test {
protected:
    ChangeTrackerTest() {
        RuleRecord night;
        night.id = 1;
        night.name = "ルール 1";
        night.start_hour = "22";
        night.end_hour = "05";
        night.days.fill(true);
        settings_.rules.push_back(std::make_unique<EditableRule>(night));
        changes_.watch_rule(*settings_.rules[0]);
        changes_.setup_trace_for_changes();
    }

    EditableSettings settings_;
    ChangeTracker changes_{settings_};
    CountingSaveBar save_bar_;
    PortBinding<DirtyIndicatorScreen> shown_{changes_.screen(), save_bar_};
};

TEST_F(ChangeTrackerTest, EveryWriteMarksAndTheSaveBarFollowsEachOne) {
    changes_.window_built();
    EXPECT_FALSE(changes_.settings_changed()) << "watching marks nothing";
    EXPECT_EQ(changes_.dirty_indicator_state(), (ColoredText{"✓ 設定は保存済みです", "#2e7d32"}));

    settings_.rules[0]->days[3].set(true);
    EXPECT_TRUE(changes_.settings_changed());
    EXPECT_EQ(changes_.dirty_indicator_state(), (ColoredText{"⚠ 未保存の変更があります", "#b36b00"}));
    EXPECT_EQ(save_bar_.refreshes, 1);

    settings_.action_type.set("lock");  // the same value: still an edit
    EXPECT_EQ(save_bar_.refreshes, 2);
    changes_.set_changed();
    EXPECT_EQ(save_bar_.refreshes, 3) << "an edit that writes no value marks by the call";
}

// Before the main window's first build there is no save bar to follow; a save clears the mark
// and leaves the bar to the rebuild that follows it.
TEST_F(ChangeTrackerTest, TheSaveBarFollowsOnlyFromTheFirstBuildAndAClearTellsItNothing) {
    settings_.countdown_seconds.set("30");
    EXPECT_TRUE(changes_.settings_changed());
    EXPECT_EQ(save_bar_.refreshes, 0);

    changes_.clear();
    EXPECT_FALSE(changes_.settings_changed());
    EXPECT_EQ(changes_.dirty_indicator_state(), (ColoredText{"✓ 設定は保存済みです", "#2e7d32"}));
    changes_.window_built();
    settings_.rules[0]->name_var.set("夜");
    EXPECT_EQ(save_bar_.refreshes, 1);
    changes_.clear();
    EXPECT_EQ(save_bar_.refreshes, 1);

    ChangeTracker without_bar{settings_};
    without_bar.window_built();
    without_bar.set_changed();
    EXPECT_TRUE(without_bar.settings_changed()) << "marking needs no save bar";
}

TEST_F(ChangeTrackerTest, WatchesSetUpAgainStayOnePerValue) {
    for (int build = 0; build < 3; ++build) changes_.setup_trace_for_changes();
    changes_.window_built();
    settings_.auto_start.set(true);
    settings_.holiday_file.set("x.csv");
    settings_.countdown_seconds.set("30");
    settings_.action_type.set("sleep");
    EXPECT_EQ(save_bar_.refreshes, 4);
}

TEST_F(ChangeTrackerTest, AcceptedKeystrokesMarkAndRefusedOnesDoNot) {
    EditableRule& rule = *settings_.rules[0];
    EXPECT_FALSE(type_into(rule.start_hour_var, validate_time_input_hour, "24"));
    EXPECT_FALSE(type_into(settings_.countdown_seconds, validate_countdown_input, "0"));
    EXPECT_FALSE(changes_.settings_changed());
    EXPECT_TRUE(type_into(rule.end_minute_var, validate_time_input_minute, ""));
    EXPECT_TRUE(changes_.settings_changed());
}

}  // namespace
}  // namespace kairon
