/*
 * These tests follow manager settings from single keystrokes to the text that is saved. They first
 * check the validators that judge a proposed field text, then the reading of a file into
 * EditableSettings, the conversion of those fields back into a SettingsRecord, and last the write
 * notice of a single rule. The read tests share a fixture that puts given bytes into a scratch
 * file and reads them into one settings object, so what an unsuccessful read leaves behind can be
 * inspected too. Field values are compared as texts, because the settings keep what was typed
 * until the conversion.
 */
#include "editable_settings.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace kairon {
namespace {

TEST(Validators, KeystrokesAreJudgedByTheWholeProposedText) {
    struct Case {
        const char* text;
        bool hour;
        bool minute;
        bool countdown;
    };
    // The empty text passes all three validators, since a field has to be clearable while it is
    // being edited. Hours and minutes are limited in length as well as value: "05" passes but
    // "005" does not, though both mean 5. The countdown is judged by value alone, from 1 to 99, so
    // "0000099" passes while "00" and "100" fail. The full-width digit is there because only ASCII
    // digits count.
    const Case cases[] = {
        {"", true, true, true},       {"0", true, true, false},     {"2", true, true, true},
        {"23", true, true, true},     {"24", false, true, true},    {"05", true, true, true},
        {"59", false, true, true},    {"60", false, false, true},   {"99", false, false, true},
        {"099", false, false, true},  {"0000099", false, false, true}, {"005", false, false, true},
        {"100", false, false, false}, {"00", true, true, false},    {"a", false, false, false},
        {"1a", false, false, false},  {" 1", false, false, false},  {"+1", false, false, false},
        {"-1", false, false, false},  {"１", false, false, false},  {"1.5", false, false, false},
        {"99999999999999999999999", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_time_input_hour(c.text), c.hour) << "hour '" << c.text << "'";
        EXPECT_EQ(validate_time_input_minute(c.text), c.minute) << "minute '" << c.text << "'";
        EXPECT_EQ(validate_countdown_input(c.text), c.countdown) << "countdown '" << c.text << "'";
    }
}

// This check is stricter than the keystroke validators in one way and looser in another. An empty
// part is refused here, while "25" and "123" pass, because the range is not looked at, only
// whether the text consists of plain digits.
TEST(Validators, ASavedTimePartMustBeANumberThatTheMonitorReadsTheSame) {
    for (const char* part : {"0", "7", "07", "25", "123"}) EXPECT_TRUE(is_complete_time_part(part)) << part;
    for (const char* part : {"", " 7", "7 ", "+7", "-7", "７", "x"}) EXPECT_FALSE(is_complete_time_part(part)) << part;
    // Leading zeros do not change the base: "099" is 99. The last two lines sit on either side of
    // the 64-bit limit, where one more than INT64_MAX gives no value instead of wrapping round.
    EXPECT_EQ(read_whole_number("099"), 99);
    EXPECT_EQ(read_whole_number("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(read_whole_number("9223372036854775808"), std::nullopt);
}

class ManagerSettingsRead : public ::testing::Test {
protected:
    // The bytes are read into the fixture's own settings_, not a fresh object, so a test can fill
    // settings_ beforehand and see afterwards what the read replaced and what it left.
    LoadResult read(const std::string& bytes) {
        return read_manager_settings(scratch_.write("Kairon.json", bytes), settings_);
    }
    test::ScratchDir scratch_;
    EditableSettings settings_;
};

// The first rule is an empty object, so its values are all defaults. The second covers odd but
// accepted input: one-digit time parts, a time with seconds, and day values that are not booleans.
TEST_F(ManagerSettingsRead, AbsentMembersTakeTheManagersDefaults) {
    ASSERT_EQ(read(R"({"rules": [{}, {"start_time": "7:5", "end_time": "22:00:00", "days": {"mon": 1, "hol": "x", "sun": 0}}]})")
                  .status,
              LoadStatus::loaded);
    EXPECT_EQ(settings_.countdown_seconds.get(), "15");
    EXPECT_EQ(settings_.action_type.get(), "lock");
    ASSERT_EQ(settings_.rules.size(), 2u);
    const RuleRecord bare = settings_.rules[0]->record();
    EXPECT_EQ(bare.id, -1);
    EXPECT_EQ(bare.name, "Unnamed Rule");
    EXPECT_TRUE(bare.active);
    EXPECT_EQ(bare.start_hour + ":" + bare.start_minute + "-" + bare.end_hour + ":" + bare.end_minute, "00:00-00:00");
    EXPECT_EQ(bare.days, (std::array<bool, 8>{}));
    const RuleRecord edited = settings_.rules[1]->record();
    EXPECT_EQ(edited.start_hour, "7") << "parts are kept as they stand, not zero-filled";
    EXPECT_EQ(edited.start_minute, "5");
    EXPECT_EQ(edited.end_hour, "22");
    EXPECT_EQ(edited.end_minute, "00") << "the minute ends at the next colon";
    // Day values count by truthiness, not by type: 1 for mon and the text "x" for hol set their
    // slots, 1 and 7, while 0 for sun leaves its slot clear.
    EXPECT_EQ(edited.days, (std::array<bool, 8>{false, true, false, false, false, false, false, true}));
}

TEST_F(ManagerSettingsRead, AnUnusableMemberFailsAndKeepsWhatCameBefore) {
    // This rule is present before the read, so the later size of 1 shows that it was removed and
    // not merely added to.
    settings_.rules.push_back(std::make_unique<EditableRule>(RuleRecord{}));
    const LoadResult result = read(R"({"countdown_seconds": 42, "rules": [{"name": "一"}, {"name": "二", "start_time": "22"}, {"name": "三"}], "lock_action": {"action_type": "sleep"}})");
    ASSERT_EQ(result.status, LoadStatus::failed);
    // Rules are numbered from 1 in the error, so the second element is "rule 2". Reading stops
    // there, and the valid third rule is not built.
    EXPECT_EQ(result.error, "rule 2: start_time is not an hour:minute text");
    EXPECT_EQ(settings_.countdown_seconds.get(), "42");
    ASSERT_EQ(settings_.rules.size(), 1u) << "the list is emptied, then only the rule before the bad one is built";
    EXPECT_EQ(settings_.rules[0]->name_var.get(), "一");
    EXPECT_EQ(settings_.action_type.get(), "sleep") << "the action is taken before the rules";
}

// The errors are worded as the monitor's diagnostics are.
TEST_F(ManagerSettingsRead, FilesThatCannotBeReadFailWithTheirReason) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string error;  // empty: only that there is one
    };
    // An empty error marks the case where the wording is the JSON parser's own and is not pinned
    // down. The number 9223372036854775808 is one above INT64_MAX, so it is valid JSON but does
    // not fit the countdown's type. The byte 0xFF cannot occur anywhere in UTF-8.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{}", "Unexpected UTF-8 BOM at the start of the file"},
        {"not JSON", "{", ""},
        {"not an object", "[]", "The top level is not a JSON object"},
        {"ill-formed UTF-8", "{\"holiday_file\": \"\xFF\"}", "The file is not valid UTF-8"},
        {"countdown not a number", R"({"countdown_seconds": "15"})", "countdown_seconds is not a whole number"},
        {"countdown beyond 64 bits", R"({"countdown_seconds": 9223372036854775808})", "countdown_seconds is not a whole number"},
        {"holiday file not a text", R"({"holiday_file": 3})", "holiday_file is not a text"},
        {"action not a text", R"({"lock_action": {"action_type": 1}})", "action_type is not a text"},
        {"lock_action not an object", R"({"lock_action": "sleep"})", "lock_action is not an object"},
        {"rules not an array", R"({"rules": {}})", "rules is not an array"},
        {"rule not an object", R"({"rules": [3]})", "rule 1: not an object"},
        {"id not a whole number", R"({"rules": [{"id": 1.5}]})", "rule 1: id is not a whole number"},
        {"name not a text", R"({"rules": [{}, {"name": 2}]})", "rule 2: name is not a text"},
        {"days not an object", R"({"rules": [{"days": []}]})", "rule 1: days is not an object"},
        {"time not a text", R"({"rules": [{"end_time": 2200}]})", "rule 1: end_time is not an hour:minute text"},
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps values taken over by an earlier failed read out of
        // the next one.
        EditableSettings fresh;
        const LoadResult result = read_manager_settings(scratch_.write("Kairon.json", c.bytes), fresh);
        EXPECT_EQ(result.status, LoadStatus::failed) << c.label;
        EXPECT_FALSE(result.error.empty()) << c.label;
        if (!c.error.empty()) {
            EXPECT_EQ(result.error, c.error) << c.label;
        }
    }
    // A file that does not exist has a status of its own, so a caller can tell a first start from
    // a damaged file.
    EXPECT_EQ(read_manager_settings(scratch_.path() / "none.json", settings_).status, LoadStatus::missing);
}

// Zero-filling widens to two digits and never cuts: "7" becomes "07", the empty minute becomes
// "00", and "123" stays as it is, as does the hour 25. The countdown "099" is turned into the
// number 99.
TEST(Conversion, TimesAreZeroFilledAndTheCountdownReadAsANumber) {
    EditableSettings settings;
    settings.countdown_seconds.set("099");
    RuleRecord rule;
    rule.id = 7;
    rule.name = "夜";
    rule.start_hour = "7";
    rule.start_minute = "";
    rule.end_hour = "25";
    rule.end_minute = "123";
    settings.rules.push_back(std::make_unique<EditableRule>(rule));
    const Expected<SettingsRecord> record = convert_tk_vars_to_data(settings);
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(record->countdown_seconds, 99);
    const std::string text = format_settings_file(*record);
    EXPECT_NE(text.find("\"start_time\": \"07:00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"end_time\": \"25:123\""), std::string::npos) << text;

    // An empty countdown has no number to fall back on, so the whole conversion fails, unlike the
    // empty minute above, which is filled with zeros.
    settings.countdown_seconds.set("");
    EXPECT_FALSE(convert_tk_vars_to_data(settings).has_value());
}

TEST(EditableRuleWatches, BuildingMarksNothingAndEveryLaterWriteCounts) {
    RuleRecord record;
    // All days start as true so that clearing one below is a real change that the record can show.
    record.days.fill(true);
    EditableRule rule(record);
    int writes = 0;
    rule.watch_writes([&] { ++writes; });
    EXPECT_EQ(writes, 0);
    rule.start_hour_var.set("22");
    rule.active.set(true);  // unchanged, still a write
    rule.days[HOLIDAY_DAY_INDEX].set(false);
    rule.name_var.set("x");
    // Four set calls give four notices, including the one that wrote the value already there. A
    // caller that wants to know whether something differs has to compare the values itself.
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(rule.record().start_hour, "22");
    EXPECT_FALSE(rule.record().days[HOLIDAY_DAY_INDEX]);
}

}  // namespace
}  // namespace kairon
