#include "core/settings_change_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history_support.h"

namespace kairon {
namespace {

using test::at;
using test::entry;

const std::string saved_bytes = "{\r\n    \"rules\": []\r\n}";
const std::string edited_bytes = "{\r\n    \"rules\": [ ]\r\n}";
const Sha256Digest saved = sha256(saved_bytes);
const Sha256Digest edited = sha256(edited_bytes);

struct Watch {
    testing::FakeClock clock{LocalDateTime::from_parts(Date{2026, 12, 16}, 21, 30)};
    SettingsChangeWatch watch;
    explicit Watch(std::optional<Sha256Digest> recorded) : watch(clock, recorded) {}
};

TEST(SettingsChangeWatch, TheLastRecordedHashIsTheNewestSaveOrOutsideChange) {
    using namespace history;
    const Sha256Digest other = sha256(std::string_view("other"));
    EXPECT_EQ(last_recorded_settings_hash({entry(at(2026, 12, 16, 9, 2), Extended{10}),
                                           entry(at(2026, 12, 16, 9, 1), SettingsChangedOutside{edited}),
                                           entry(at(2026, 12, 16, 9, 0), SettingsSaved{1, saved})}),
              edited);
    EXPECT_EQ(last_recorded_settings_hash({entry(at(2026, 12, 16, 9, 1), SettingsSaved{1, other}),
                                           entry(at(2026, 12, 16, 9, 0), SettingsChangedOutside{edited})}),
              other);
    EXPECT_FALSE(last_recorded_settings_hash({entry(at(2026, 12, 16, 9, 0), MonitorStarted{})}));
}

TEST(SettingsChangeWatch, AHandEditIsRecordedOnceAfterTheSettleTime) {
    Watch w(saved);
    w.watch.settings_read(saved_bytes);
    EXPECT_FALSE(w.watch.waiting()) << "the content the history accounts for";

    w.watch.settings_read(edited_bytes);
    EXPECT_TRUE(w.watch.waiting());
    w.clock.jump_seconds(SETTINGS_CHANGE_SETTLE_SECONDS - 0.5);
    EXPECT_FALSE(w.watch.ready_to_decide());
    w.clock.jump_seconds(0.5);
    ASSERT_TRUE(w.watch.ready_to_decide());
    const auto event = w.watch.decide(saved);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->sha256, edited);
    EXPECT_FALSE(w.watch.waiting());

    // The same content read again (another check, the file touched): nothing more.
    w.watch.settings_read(edited_bytes);
    EXPECT_FALSE(w.watch.waiting());
    // Back to what was saved, by hand: a new content again.
    w.watch.settings_read(saved_bytes);
    w.clock.jump_seconds(5);
    ASSERT_TRUE(w.watch.ready_to_decide());
    EXPECT_EQ(w.watch.decide(edited), history::SettingsChangedOutside{saved});
}

TEST(SettingsChangeWatch, ASaveByTheManagerIsNotAnOutsideChange) {
    Watch w(saved);
    // Read between the manager's write and its settings_saved line: it waits.
    w.watch.settings_read(edited_bytes);
    w.clock.jump_seconds(5);
    // By the next check the history holds the save.
    EXPECT_FALSE(w.watch.decide(edited));
    EXPECT_EQ(w.watch.accounted_for(), edited);
    w.watch.settings_read(edited_bytes);
    EXPECT_FALSE(w.watch.waiting());
}

TEST(SettingsChangeWatch, AMonitorStartedAgainDoesNotRecordTheSameContentTwice) {
    // The history's newest hash is the outside change that the previous run recorded.
    Watch w(edited);
    w.watch.settings_read(edited_bytes);
    EXPECT_FALSE(w.watch.waiting());
}

TEST(SettingsChangeWatch, AContentThatNothingAccountsForIsTakenAsItIs) {
    // A first start, or a history without any save: nothing to compare with.
    Watch w(std::nullopt);
    w.watch.settings_read(saved_bytes);
    w.clock.jump_seconds(5);
    EXPECT_FALSE(w.watch.decide(std::nullopt));
    EXPECT_EQ(w.watch.accounted_for(), saved);
    // From then on a hand edit is one, also when the history has lost its lines since.
    w.watch.settings_read(edited_bytes);
    w.clock.jump_seconds(5);
    EXPECT_EQ(w.watch.decide(std::nullopt), history::SettingsChangedOutside{edited});
}

TEST(SettingsChangeWatch, ANewerContentReplacesTheWaitingOneAndWaitsAfresh) {
    Watch w(saved);
    w.watch.settings_read(edited_bytes);
    w.clock.jump_seconds(2);
    const std::string third = edited_bytes + " ";
    w.watch.settings_read(third);
    w.clock.jump_seconds(2);
    EXPECT_FALSE(w.watch.ready_to_decide());
    w.clock.jump_seconds(1);
    ASSERT_TRUE(w.watch.ready_to_decide());
    EXPECT_EQ(w.watch.decide(saved), history::SettingsChangedOutside{sha256(third)});
    EXPECT_FALSE(w.watch.decide(saved)) << "nothing waits any more";
}

TEST(SettingsChangeWatch, AClockSetBackDoesNotHoldTheDecisionOff) {
    Watch w(saved);
    w.watch.settings_read(edited_bytes);
    w.clock.jump_seconds(-3600);
    EXPECT_TRUE(w.watch.ready_to_decide());
}

}  // namespace
}  // namespace kairon
