/*
 * Pins down how a settings record becomes the bytes of the settings file and how those bytes are
 * read back by two readers that differ in strictness. One sample record and its exact text anchor
 * the writing tests, and the same pair feeds the round trips through the rule reader and the
 * monitor's reader. The monitor's reader fills a settings object that the caller owns, so many
 * tests start from values unlike the defaults and check which of them survive a missing, broken or
 * partly usable file. Tests that touch the disk work in a scratch directory of their own.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/text.h"
#include "scratch_dir.h"

namespace kairon {
namespace {

using nlohmann::json;
using test::read_bytes;
using test::ScratchDir;

using test::fixtures;

// Has to stay in step with sample_text, member for member. The end time is held as "5" and "0"
// although the text says "05:00", so comparing the two also proves that the formatter fills each
// part to two digits.
SettingsRecord sample_record() {
    SettingsRecord record;
    record.auto_start = false;
    record.holiday_file = "C:\\Data\\h.csv";
    record.countdown_seconds = 30;
    record.action_type = "sleep";
    RuleRecord night;
    night.id = 3;
    night.name = "ルール 1";
    night.active = true;
    night.start_hour = "22";
    night.start_minute = "00";
    night.end_hour = "5";
    night.end_minute = "0";
    // The slots run from Sunday to Saturday with the holiday flag last, so indexes 1, 5 and 7 are
    // mon, fri and hol in sample_text.
    night.days = {false, true, false, false, false, true, false, true};
    record.rules.push_back(night);
    return record;
}

const std::string sample_text =
    "{\r\n"
    "    \"auto_start\": false,\r\n"
    "    \"holiday_file\": \"C:\\\\Data\\\\h.csv\",\r\n"
    "    \"countdown_seconds\": 30,\r\n"
    "    \"lock_action\": {\r\n"
    "        \"action_type\": \"sleep\"\r\n"
    "    },\r\n"
    "    \"rules\": [\r\n"
    "        {\r\n"
    "            \"id\": 3,\r\n"
    "            \"name\": \"ルール 1\",\r\n"
    "            \"active\": true,\r\n"
    "            \"start_time\": \"22:00\",\r\n"
    "            \"end_time\": \"05:00\",\r\n"
    "            \"days\": {\r\n"
    "                \"sun\": false,\r\n"
    "                \"mon\": true,\r\n"
    "                \"tue\": false,\r\n"
    "                \"wed\": false,\r\n"
    "                \"thu\": false,\r\n"
    "                \"fri\": true,\r\n"
    "                \"sat\": false,\r\n"
    "                \"hol\": true\r\n"
    "            }\r\n"
    "        }\r\n"
    "    ]\r\n"
    "}";

TEST(SettingsFile, FormatIsExact) { EXPECT_EQ(format_settings_file(sample_record()), sample_text); }

// Only the holiday file is set, so the other values in the text are the defaults of
// SettingsRecord: auto start on, 15 seconds and "lock". A list without rules stays on one line as
// [].
TEST(SettingsFile, RecordWithoutRulesAndWithDefaults) {
    SettingsRecord record;
    record.holiday_file = "/tmp/祝日.csv";
    EXPECT_EQ(format_settings_file(record),
              "{\r\n"
              "    \"auto_start\": true,\r\n"
              "    \"holiday_file\": \"/tmp/祝日.csv\",\r\n"
              "    \"countdown_seconds\": 15,\r\n"
              "    \"lock_action\": {\r\n"
              "        \"action_type\": \"lock\"\r\n"
              "    },\r\n"
              "    \"rules\": []\r\n"
              "}");
}

TEST(SettingsFile, WriteReplacesTheWholeFileWithoutByteOrderMark) {
    ScratchDir scratch;
    // The old content is 5000 bytes, far longer than the new text, so bytes left over from an
    // overwrite without truncation would show in the comparison.
    const std::filesystem::path file = scratch.write("Kairon.json", std::string(5000, 'x'));
    const Expected<std::string> written = write_settings_file(file, sample_record());
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_bytes(file), sample_text);
    EXPECT_EQ(*written, read_bytes(file)) << "the text returned is the bytes written";
}

TEST(SettingsFile, WriteFailuresAreReportedAsText) {
    ScratchDir scratch;
    const std::filesystem::path folder = scratch.path() / "folder";
    std::filesystem::create_directories(folder);
    // The target is an existing directory, which a file cannot replace. The write has to report
    // that and leave the directory in place.
    const auto into_folder = write_settings_file(folder, sample_record());
    ASSERT_FALSE(into_folder.has_value());
    EXPECT_NE(into_folder.error(), "");
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // The writer does not create missing parent directories; the system's own message is passed on
    // within the error text.
    const auto missing_parent = write_settings_file(scratch.path() / "no" / "Kairon.json", sample_record());
    ASSERT_FALSE(missing_parent.has_value());
    EXPECT_NE(missing_parent.error().find("No such file or directory"), std::string::npos) << missing_parent.error();

    SettingsRecord broken = sample_record();
    // The byte 0xFF cannot occur in UTF-8. The check has to come before the target is touched,
    // which is why the file must still hold "previous" afterwards.
    broken.rules[0].name = "bad \xFF";
    const std::filesystem::path file = scratch.write("Kairon.json", "previous");
    EXPECT_EQ(write_settings_file(file, broken).error(), "The settings contain text that is not valid UTF-8");
    EXPECT_EQ(read_bytes(file), "previous");
}

// The disk fills up halfway through the write.
class FullDisk : public FileReplacementSteps {
public:
    // Really writes the first half of the bytes, ignoring how that went, and then reports a
    // failure. A partial temporary file therefore exists on disk, and the caller has to clean it
    // up.
    ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) override {
        system_file_replacement_steps().write_new_file(temporary, bytes.substr(0, bytes.size() / 2));
        return std::string("There is not enough space on the disk");
    }
    // Moves for real, so a writer that went on after the failed write would put the half file over
    // the target and the test would see it.
    ErrorText move_over(const std::filesystem::path& temporary, const std::filesystem::path& target) override {
        return system_file_replacement_steps().move_over(temporary, target);
    }
    // Removes for real, because the test counts the directory entries afterwards; a stub that did
    // nothing would leave the temporary file behind.
    void remove(const std::filesystem::path& temporary) override { system_file_replacement_steps().remove(temporary); }
};

// Whoever writes the settings file, a write that fails leaves the last one whole: the monitor
// reads it every few seconds.
TEST(SettingsFile, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
    ScratchDir scratch;
    const std::filesystem::path file = scratch.write("Kairon.json", sample_text);
    FullDisk full_disk;
    SettingsRecord changed = sample_record();
    // Differs from the file's content, so that a write which went through by mistake cannot pass
    // for the old file.
    changed.countdown_seconds = 99;
    EXPECT_EQ(write_settings_file(file, changed, full_disk).error(), "There is not enough space on the disk");
    EXPECT_EQ(read_bytes(file), sample_text);
    // A default-constructed directory_iterator is the end iterator, so this distance is the number
    // of entries: one, the settings file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST(JsonTruthy, FollowsTheTruthinessOfHandEditedFlags) {
    struct Case {
        json value;
        bool truthy;
    };
    // Zero is false in each numeric form, signed, unsigned, floating and negative zero. A text
    // counts by whether it has characters, not by its meaning, so "false" and "0" are true.
    // Containers count by their size alone: an array holding a single 0 is true.
    const Case cases[] = {
        {true, true},  {false, false},       {nullptr, false},          {0, false},           {1, true},
        {-1, true},    {json(0u), false},    {json(7u), true},          {0.0, false},         {-0.0, false},
        {0.5, true},   {"", false},          {"false", true},           {"0", true},          {json::array(), false},
        {json::array({0}), true},            {json::object(), false},   {json{{"a", 0}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(json_truthy(c.value), c.truthy) << c.value.dump();
}

// The monitor's reading of a start time: its minutes of day, or nothing when the rule cannot be used.
std::optional<int> monitor_minutes(const json& time) {
    // The flag and the end time are valid here, so a failure can only come from the start time
    // under test.
    const auto rule = read_rule_record(json{{"active", true}, {"start_time", time}, {"end_time", "0:0"}}, MONITOR_RULE_READING);
    if (!rule) {
        EXPECT_EQ(rule.error(), "start_time is not an hour:minute text") << time.dump();
        return std::nullopt;
    }
    // Reading and computing must agree: once the monitor's reading has accepted a time, the
    // minutes must exist. A text that passes the first and fails the second is reported here
    // instead of passing as unusable.
    const auto minutes = rule_time_minutes(rule->start_hour, rule->start_minute);
    EXPECT_TRUE(minutes.has_value()) << "read, but no minutes: " << time.dump();
    return minutes;
}

// The manager's reading of a start time: "hour|minute" as it shows them, or nothing when the read fails.
std::optional<std::string> manager_parts(const json& time) {
    // The other members may be absent because this reading fills them in, so only start_time can
    // make it fail.
    const auto rule = read_rule_record(json{{"start_time", time}}, MANAGER_RULE_READING);
    if (!rule) {
        EXPECT_EQ(rule.error(), "start_time is not an hour:minute text") << time.dump();
        return std::nullopt;
    }
    return rule->start_hour + "|" + rule->start_minute;
}

// The manager needs at least one colon and keeps the first two parts untouched, dropping the rest.
// The monitor needs exactly two parts made of ASCII digits alone, and a total that fits an int.
TEST(RuleTime, TheMonitorComputesTwoPartsOfDigitsAndTheManagerKeepsThePartsAsTyped) {
    const std::optional<int> none;
    const std::optional<std::string> fails;
    // Twenty digits, more than a 64-bit integer can hold, so the monitor must refuse the part
    // instead of wrapping round, be it the hour or the minute.
    const std::string huge = "99999999999999999999";
    struct Case {
        json value;
        std::optional<int> minutes;
        std::optional<std::string> parts;
    };
    // Minutes are hour * 60 + minute without a range check: "25:00" gives 1500 and "7:75" gives
    // 420 + 75 = 495. The upper end is exact: 35791394 * 60 + 7 = 2147483647, the largest 32-bit
    // int, and one minute more is refused. A full-width colon does not separate, so that text has
    // one part and both readings fail; a full-width digit is kept by the manager but is no digit
    // to the monitor.
    const Case cases[] = {
        {"22:00", 1320, "22|00"},          {"07:05", 425, "07|05"},         {"7:5", 425, "7|5"},
        {"0:0", 0, "0|0"},                 {"25:00", 1500, "25|00"},        {"7:75", 495, "7|75"},
        {"0007:0005", 425, "0007|0005"},   {"23:59", 1439, "23|59"},        {"22", none, fails},
        {"22:00:00", none, "22|00"},       {"1:2:3:4", none, "1|2"},        {":00", none, "|00"},
        {"22:", none, "22|"},              {"", none, fails},               {" 7:05", none, " 7|05"},
        {"7:05 ", none, "7|05 "},          {"+7:05", none, "+7|05"},        {"-1:00", none, "-1|00"},
        {"7：05", none, fails},            {"７:05", none, "７|05"},        {"1a:00", none, "1a|00"},
        {2200, none, fails},               {nullptr, none, fails},          {json::array({22, 0}), none, fails},
        {"35791394:7", 2147483647, "35791394|7"},                           {"35791394:8", none, "35791394|8"},
        {huge + ":00", none, huge + "|00"},                                 {"0:" + huge, none, "0|" + huge},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monitor_minutes(c.value), c.minutes) << c.value.dump();
        EXPECT_EQ(manager_parts(c.value), c.parts) << c.value.dump();
    }
}

// What each program makes of a record that lacks members: the manager fills in its defaults, the
// monitor counts an absent `active` as not set and cannot use a rule without both times.
TEST(RuleReader, AbsentMembersTakeEachProgramsReading) {
    const auto manager = read_rule_record(json::object(), MANAGER_RULE_READING);
    ASSERT_TRUE(manager.has_value()) << manager.error();
    RuleRecord defaults;
    // The reader supplies this name itself; for the other members a default-constructed RuleRecord
    // already holds what the manager's reading gives.
    defaults.name = "Unnamed Rule";
    EXPECT_EQ(*manager, defaults);
    EXPECT_EQ(manager->id, -1);
    EXPECT_TRUE(manager->active);
    EXPECT_EQ(manager->start_hour + ":" + manager->start_minute + "-" + manager->end_hour + ":" + manager->end_minute, "00:00-00:00");

    // The same missing flag that the manager reads as true comes out false here, and missing days
    // mean that none of the eight is set. Neither absence is an error.
    const auto inactive = read_rule_record(json{{"start_time", "9:00"}, {"end_time", "10:00"}}, MONITOR_RULE_READING);
    ASSERT_TRUE(inactive.has_value()) << inactive.error();
    EXPECT_FALSE(inactive->active);
    EXPECT_EQ(inactive->days, (std::array<bool, 8>{}));
    for (const char* absent : {"start_time", "end_time"}) {
        // A fresh record for each round, so that exactly one time is missing and the error has to
        // name that one.
        json record{{"active", true}, {"start_time", "9:00"}, {"end_time", "10:00"}};
        record.erase(absent);
        const auto rule = read_rule_record(record, MONITOR_RULE_READING);
        ASSERT_FALSE(rule.has_value()) << absent;
        EXPECT_EQ(rule.error(), std::string(absent) + " is absent");
    }
}

// Both programs read the members that they use alike, with the same error texts; the monitor
// ignores `id` and `name`, whatever they hold.
TEST(RuleReader, AMemberThatCannotBeUsedIsNamed) {
    struct Case {
        const char* label;
        json record;
        std::string manager_error;  // empty: read
        std::string monitor_error;
    };
    const json times{{"start_time", "9:00"}, {"end_time", "10:00"}};
    // Builds an otherwise usable record with one member set or replaced, so the error can only
    // concern that member. It works on a copy, and the shared times stay intact for the next case.
    auto with = [&](const char* key, json value) {
        json record = times;
        record[key] = std::move(value);
        return record;
    };
    // 9223372036854775808 is one more than the largest signed 64-bit value, so an id that JSON can
    // hold as unsigned is still refused. An end time in three parts parts the two readings: the
    // manager takes the first two, the monitor fails. Days given as null are an error, unlike days
    // that are absent.
    const Case cases[] = {
        {"not an object", json::array({times}), "not an object", "not an object"},
        {"id a fraction", with("id", 1.5), "id is not a whole number", ""},
        {"id beyond 64 bits", with("id", json(9223372036854775808u)), "id is not a whole number", ""},
        {"id a text", with("id", "7"), "id is not a whole number", ""},
        {"name a number", with("name", 5), "name is not a text", ""},
        {"start time a number", with("start_time", 900), "start_time is not an hour:minute text",
         "start_time is not an hour:minute text"},
        {"end time in three parts", with("end_time", "10:00:00"), "", "end_time is not an hour:minute text"},
        {"days an array", with("days", json::array({"mon"})), "days is not an object", "days is not an object"},
        {"days null", with("days", nullptr), "days is not an object", "days is not an object"},
    };
    for (const Case& c : cases) {
        const auto manager = read_rule_record(c.record, MANAGER_RULE_READING);
        EXPECT_EQ(manager.has_value(), c.manager_error.empty()) << c.label;
        // The error is read on success too, and must then be empty. This also catches a reader
        // that returns a rule together with a message.
        EXPECT_EQ(manager.error(), c.manager_error) << c.label;
        const auto monitor = read_rule_record(c.record, MONITOR_RULE_READING);
        EXPECT_EQ(monitor.has_value(), c.monitor_error.empty()) << c.label;
        EXPECT_EQ(monitor.error(), c.monitor_error) << c.label;
    }
}

// Read into a record that held another rule, whether that one could be used or not, a record
// reads as it does into a new one.
TEST(RuleReader, AReusedRecordReadsAsANewOne) {
    // Chosen to leave different remains behind. The manager's reading accepts the first three; the
    // monitor's accepts only the third, since the first lacks its times and the second has an end
    // time in three parts. The last fails in both because of its days.
    const json records[] = {
        json::object(),
        json{{"id", 4}, {"name", "夜"}, {"active", false}, {"start_time", "7:5"}, {"end_time", "22:00:00"}, {"days", {{"sat", 1}}}},
        json{{"active", 1}, {"start_time", "25:00"}, {"end_time", "05:00"}, {"days", {{"hol", true}, {"mon", "x"}}}},
        json{{"start_time", "9:00"}, {"end_time", "10:00"}, {"days", nullptr}},
    };
    // Each reading runs through all 16 ordered pairs, including a record read twice in a row,
    // since leftovers depend on what came before.
    for (const RuleReading& reading : {MANAGER_RULE_READING, MONITOR_RULE_READING}) {
        for (const json& previous : records) {
            for (const json& record : records) {
                RuleRecord reused;
                // The result is dropped on purpose: a failed read may leave the record partly
                // filled, and the next read has to cope with that too.
                read_rule_record(previous, reading, reused);
                const ErrorText error = read_rule_record(record, reading, reused);
                const Expected<RuleRecord> fresh = read_rule_record(record, reading);
                const std::string label = previous.dump() + " then " + record.dump();
                // The two overloads report differently: one returns an optional error, the other a
                // value or an error. Mapping "no error" to an empty text makes them comparable.
                ASSERT_EQ(error.value_or(""), fresh.error()) << label;
                // After a failed read only the error is compared; what the reused record then
                // holds is not part of the contract tested here.
                if (!fresh) continue;
                EXPECT_EQ(reused.active, fresh->active) << label;
                EXPECT_EQ(reused.days, fresh->days) << label;
                EXPECT_EQ(reused.start_hour + ":" + reused.start_minute, fresh->start_hour + ":" + fresh->start_minute) << label;
                EXPECT_EQ(reused.end_hour + ":" + reused.end_minute, fresh->end_hour + ":" + fresh->end_minute) << label;
                // Only a reading that takes id and name can promise equality of the whole record,
                // so the monitor's reading is held to the fields compared above.
                if (reading.identity) {
                    EXPECT_EQ(reused, *fresh) << label;
                }
            }
        }
    }
}

TEST(RuleReader, ReadsWhatTheManagerWritesTheSameInBothPrograms) {
    // Goes through the formatter and the parser, so the readers see the members as they stand in a
    // real file and not a hand-made object.
    const json record = json::parse(format_settings_file(sample_record()))["rules"][0];
    const auto manager = read_rule_record(record, MANAGER_RULE_READING);
    ASSERT_TRUE(manager.has_value()) << manager.error();
    RuleRecord written = sample_record().rules[0];
    written.end_hour = "05";  // the file holds the zero-filled parts
    written.end_minute = "00";
    EXPECT_EQ(*manager, written);

    const auto monitor = read_rule_record(record, MONITOR_RULE_READING);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_EQ(monitor->id, -1) << "not read";
    EXPECT_EQ(monitor->name, "") << "not read";
    EXPECT_EQ(monitor->active, written.active);
    EXPECT_EQ(monitor->days, written.days);
    // The stored "22:00" has to give 1320 minutes and the zero-filled "05:00" 300, which shows
    // that leading zeros do not disturb the sum.
    EXPECT_EQ(rule_time_minutes(monitor->start_hour, monitor->start_minute), 22 * 60);
    EXPECT_EQ(rule_time_minutes(monitor->end_hour, monitor->end_minute), 5 * 60);
}

TEST(SettingsFile, TheSavedTextIsOnlyWhatBothProgramsCanReadBack) {
    const Expected<std::string> text = settings_file_text(sample_record());
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, sample_text);

    // A hand-edited file of empty rules spreads out when saved: past the readers' limit, the
    // save is refused instead of writing a file that neither program reads.
    SettingsRecord many;
    // With a limit of 1048576 bytes this makes 3495 rules, so the text passes the limit once a
    // default rule takes slightly more than 300 bytes. The assertion that follows guards this
    // premise: if the format became shorter, the test would stop there instead of testing nothing.
    many.rules.resize(SETTINGS_FILE_MAX_BYTES / 300);
    ASSERT_GT(format_settings_file(many).size(), SETTINGS_FILE_MAX_BYTES);
    const Expected<std::string> refused = settings_file_text(many);
    ASSERT_FALSE(refused);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. The size that follows in the message is left open.
    EXPECT_EQ(refused.error().rfind("the settings would make a file of ", 0), 0u) << refused.error();

    SettingsRecord broken = sample_record();
    broken.rules[0].name = "bad \xFF";
    EXPECT_EQ(settings_file_text(broken).error(), "The settings contain text that is not valid UTF-8");
}

// Each value set here differs from its default, so a reader that resets a field to the default is
// caught just like one that overwrites it.
MonitorSettings changed_settings() {
    MonitorSettings settings;
    settings.countdown_seconds = 99;
    settings.action_type = "shutdown";
    settings.holiday_file = "previous.csv";
    settings.active_rules_data = json::array({json::object({{"active", true}})});
    return settings;
}

// Compares the four fields that changed_settings fills. The label goes into each message because
// the callers run it inside loops over cases.
void expect_same(const MonitorSettings& actual, const MonitorSettings& expected, const std::string& label) {
    EXPECT_EQ(actual.countdown_seconds, expected.countdown_seconds) << label;
    EXPECT_EQ(actual.action_type, expected.action_type) << label;
    EXPECT_EQ(actual.holiday_file, expected.holiday_file) << label;
    EXPECT_EQ(actual.active_rules_data, expected.active_rules_data) << label;
}

TEST(MonitorSettingsReader, DefaultsBeforeAnyRead) {
    const MonitorSettings settings;
    EXPECT_EQ(settings.countdown_seconds, 15);
    EXPECT_EQ(settings.action_type, "lock");
    EXPECT_EQ(settings.holiday_file, "");
    EXPECT_EQ(settings.active_rules_data, json::array());
}

TEST(MonitorSettingsReader, MissingFileChangesNothing) {
    ScratchDir scratch;
    MonitorSettings settings = changed_settings();
    const LoadResult result = read_monitor_settings(scratch.path() / "Kairon.json", settings);
    // A missing file has a status of its own, apart from failed, and carries no error text, so a
    // caller can tell it from a file that is there but unusable.
    EXPECT_EQ(result.status, LoadStatus::missing);
    EXPECT_EQ(result.error, "");
    expect_same(settings, changed_settings(), "missing");
}

TEST(MonitorSettingsReader, ReadsWhatTheManagerWrites) {
    ScratchDir scratch;
    const std::filesystem::path file = scratch.path() / "Kairon.json";
    const Expected<std::string> written = write_settings_file(file, sample_record());
    ASSERT_TRUE(written) << written.error();
    MonitorSettings settings;
    const LoadResult result = read_monitor_settings(file, settings);
    ASSERT_EQ(result.status, LoadStatus::loaded) << result.error;
    EXPECT_EQ(settings.countdown_seconds, 30);
    EXPECT_EQ(settings.action_type, "sleep");
    EXPECT_EQ(settings.holiday_file, "C:\\Data\\h.csv");
    // The rules are kept as the JSON they were stored as, including the name that the monitor's
    // rule reading later ignores. Judging each rule is left to read_rule_record.
    ASSERT_EQ(settings.active_rules_data.size(), 1u);
    const json& rule = settings.active_rules_data[0];
    EXPECT_EQ(rule["name"], "ルール 1");
    EXPECT_EQ(rule["start_time"], "22:00");
    EXPECT_EQ(rule["days"]["fri"], true);
    EXPECT_EQ(rule["days"]["sat"], false);
}

// The protected mode's settings name the zone they were saved in; the per-user file is as before.
TEST(MonitorSettingsReader, TheZoneOfTheSettingsIsWrittenOnlyWhenThereIsOneAndReadOnlyAsAName) {
    SettingsRecord record = sample_record();
    EXPECT_EQ(format_settings_file(record).find("time_zone"), std::string::npos);
    record.time_zone = "Tokyo Standard Time";
    const std::string text = format_settings_file(record);
    // Checking the end of the text pins the place as well: the zone is the last member, after the
    // rules, so the part before it keeps its form.
    EXPECT_TRUE(text.ends_with("    \"time_zone\": \"Tokyo Standard Time\"\r\n}")) << text;
    MonitorSettings settings;
    ASSERT_EQ(apply_monitor_settings_bytes(text, settings).status, LoadStatus::loaded);
    EXPECT_EQ(settings.time_zone, "Tokyo Standard Time");
    EXPECT_EQ(settings.countdown_seconds, 30);

    // The settings object still holds the zone from the read above, so the first case shows that
    // an unusable value clears the old zone instead of keeping it. That differs from the
    // countdown, which survives when its member is absent. A text of 200 characters is not
    // accepted as a name either.
    for (const std::string& other : {std::string(R"({"time_zone":9})"), std::string(R"({"time_zone":["Tokyo Standard Time"]})"),
                                     R"({"time_zone":")" + std::string(200, 'x') + R"("})", std::string("{}")}) {
        ASSERT_EQ(apply_monitor_settings_bytes(other, settings).status, LoadStatus::loaded) << other;
        EXPECT_EQ(settings.time_zone, "") << other << ": no zone, and nothing else fails";
    }
}

TEST(MonitorSettingsReader, HandEditedValuesAreTakenAsStored) {
    MonitorSettings settings;
    const LoadResult result = read_monitor_settings(fixtures / "settings_hand_edited.json", settings);
    ASSERT_EQ(result.status, LoadStatus::loaded) << result.error;
    EXPECT_EQ(settings.countdown_seconds, 0);
    EXPECT_EQ(settings.action_type, "hibernate");
    EXPECT_EQ(settings.holiday_file, "D:\\祝日\\syukujitsu.csv");
    // Entries are counted and kept in their places even when they are no rules: index 3 is a plain
    // text. Dropping it here would shift the positions of the rules behind it.
    ASSERT_EQ(settings.active_rules_data.size(), 5u);
    EXPECT_EQ(settings.active_rules_data[1]["start_time"], "7:5");
    EXPECT_EQ(settings.active_rules_data[3], "not a rule");
}

TEST(MonitorSettingsReader, ByteOrderMarkFailsAndKeepsThePreviousValues) {
    MonitorSettings settings = changed_settings();
    const LoadResult result = read_monitor_settings(fixtures / "settings_with_bom.json", settings);
    // The mark is refused with a message of its own, not skipped, and not left to surface as a
    // general parse error.
    EXPECT_EQ(result.status, LoadStatus::failed);
    EXPECT_EQ(result.error, "Unexpected UTF-8 BOM at the start of the file");
    expect_same(settings, changed_settings(), "bom");
}

TEST(MonitorSettingsReader, UnreadableFilesFailWithoutChangingAnything) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string error_part;
    };
    // These fail before any member is taken, so the earlier values must be whole afterwards. The
    // bytes 0x8F 0xAA are continuation bytes with no lead byte before them, hence not UTF-8. JSON
    // comments and anything after the top-level object count as errors too.
    const Case cases[] = {
        {"empty file", "", "parse error"},
        {"half written", "{\r\n    \"countdown_seconds\": 30,\r\n    \"lock", "parse error"},
        {"invalid utf-8", "{\"holiday_file\": \"\x8F\xAA\"}", "The file is not valid UTF-8"},
        {"top-level array", "[1, 2]", "The top level is not a JSON object"},
        {"top-level string", "\"rules\"", "The top level is not a JSON object"},
        {"trailing garbage", "{} x", "parse error"},
        {"comment", "{/* c */}", "parse error"},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        const std::filesystem::path file = scratch.write("Kairon.json", c.bytes);
        MonitorSettings settings = changed_settings();
        const LoadResult result = read_monitor_settings(file, settings);
        EXPECT_EQ(result.status, LoadStatus::failed) << c.label;
        EXPECT_NE(result.error.find(c.error_part), std::string::npos) << c.label << ": " << result.error;
        expect_same(settings, changed_settings(), c.label);
    }

    MonitorSettings settings = changed_settings();
    // The path of the scratch directory itself: it exists, so the status must be failed and not
    // missing.
    const LoadResult folder = read_monitor_settings(scratch.path(), settings);
    EXPECT_EQ(folder.status, LoadStatus::failed);
    EXPECT_NE(folder.error.find("not a regular file"), std::string::npos) << folder.error;
    expect_same(settings, changed_settings(), "folder");
}

// A pipe would make the read wait for a writer for ever, and a device could be read without end;
// a large file would be parsed at some 76 bytes of memory per byte, every five seconds.
TEST(MonitorSettingsReader, OnlyARegularFileOfAtMostOneMegabyteIsRead) {
    ScratchDir scratch;
    // Blanks after the closing brace are legal JSON, so the object can be padded to any length and
    // still parse. Exactly the limit is read and one byte more is refused, with the length as the
    // only difference.
    const std::string padded_object = "{\"countdown_seconds\": 7}";
    struct Case {
        const char* label;
        std::filesystem::path path;
        std::string error_part;  // empty: read
    };
    test::StalledPipe pipe(scratch.path() / "pipe.json");
    ASSERT_TRUE(pipe.ok());
    const Case cases[] = {
        {"one megabyte", scratch.write("full.json", padded_object + std::string(SETTINGS_FILE_MAX_BYTES - padded_object.size(), ' ')), ""},
        {"a byte more", scratch.write("over.json", padded_object + std::string(SETTINGS_FILE_MAX_BYTES - padded_object.size() + 1, ' ')),
         "larger than 1048576 bytes"},
        {"a device", "/dev/zero", "not a regular file"},
        {"a pipe", scratch.path() / "pipe.json", "not a regular file"},
    };
    for (const Case& c : cases) {
        MonitorSettings settings = changed_settings();
        LoadResult result;
        // The read runs under a time limit because a regression would block on the pipe or never
        // reach the end of the device. Without it the whole test run would hang instead of
        // failing.
        EXPECT_TRUE(pipe.returns_within([&] { result = read_monitor_settings(c.path, settings); }, std::chrono::seconds(5)))
            << c.label << ": the read must not wait";
        if (c.error_part.empty()) {
            EXPECT_EQ(result.status, LoadStatus::loaded) << c.label << ": " << result.error;
            EXPECT_EQ(settings.countdown_seconds, 7) << c.label;
        } else {
            EXPECT_EQ(result.status, LoadStatus::failed) << c.label;
            EXPECT_NE(result.error.find(c.error_part), std::string::npos) << c.label << ": " << result.error;
            expect_same(settings, changed_settings(), c.label);
        }
    }
}

// The monitor prints the diagnostic at every check.
TEST(MonitorSettingsReader, TheDiagnosticQuotesOnlyAnExcerptOfTheOffendingInput) {
    ScratchDir scratch;
    // Opens a string and never closes it, so the parser's last token is all 200,000 characters,
    // and its message would quote them in full if it were not shortened.
    const std::string long_token = "\"" + std::string(200'000, 'x');
    MonitorSettings settings = changed_settings();
    const LoadResult result = read_monitor_settings(scratch.write("Kairon.json", "{\"rules\": " + long_token), settings);
    EXPECT_EQ(result.status, LoadStatus::failed);
    EXPECT_NE(result.error.find("parse error"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("last read: '\"xxxxxxxxxx"), std::string::npos) << result.error;
    EXPECT_LT(result.error.size(), 300u) << result.error.substr(0, 300);

    // A number too long for any type is quoted whole by another message.
    const LoadResult number = read_monitor_settings(scratch.write("Kairon.json", std::string(5'000, '7')), settings);
    EXPECT_EQ(number.status, LoadStatus::failed);
    EXPECT_NE(number.error.find("number overflow parsing '7777"), std::string::npos) << number.error.substr(0, 300);
    EXPECT_LT(number.error.size(), 300u) << number.error.substr(0, 300);
}

// The limit counts the bytes inside the quotes, and the dots are put before the closing quote.
// When the cut falls within a character it moves back: with a limit of 10, the three-byte
// characters leave three of them, 9 bytes. Text without a quote passes unchanged.
TEST(ShortenQuotedInput, KeepsShortQuotesAndCutsLongOnesAtACharacterBoundary) {
    EXPECT_EQ(shorten_quoted_input("syntax error; last read: 'abc'"), "syntax error; last read: 'abc'");
    EXPECT_EQ(shorten_quoted_input("no quote at all"), "no quote at all");
    EXPECT_EQ(shorten_quoted_input("e; last read: '" + std::string(50, 'a') + "'", 10), "e; last read: 'aaaaaaaaaa...'");
    // "あ" is three bytes: a cut after 10 bytes falls inside the fourth one.
    EXPECT_EQ(shorten_quoted_input("e; last read: 'ああああああ'", 10), "e; last read: 'あああ...'");
}

TEST(MonitorSettingsReader, AValueOfTheWrongTypeStopsTheReadAtThatValue) {
    struct Case {
        const char* label;
        const char* text;
        std::string error;
        int taken;  // how many of countdown, action, holiday file, rules were taken before the failure
    };
    // The reader goes through countdown, action, holiday file and rules in that order and stops at
    // the first wrong type. The JSON type decides, not the value: 15.0 is refused although it is
    // whole. 9223372036854775808 is just beyond the signed 64-bit range.
    const Case cases[] = {
        {"countdown as text", R"({"countdown_seconds": "15", "holiday_file": "h.csv"})", "countdown_seconds is not a whole number", 0},
        {"countdown fraction", R"({"countdown_seconds": 1.5})", "countdown_seconds is not a whole number", 0},
        {"countdown float", R"({"countdown_seconds": 15.0})", "countdown_seconds is not a whole number", 0},
        {"countdown bool", R"({"countdown_seconds": true})", "countdown_seconds is not a whole number", 0},
        {"countdown null", R"({"countdown_seconds": null})", "countdown_seconds is not a whole number", 0},
        {"countdown too large", R"({"countdown_seconds": 9223372036854775808})", "countdown_seconds is not a whole number", 0},
        {"lock_action text", R"({"countdown_seconds": 5, "lock_action": "sleep", "holiday_file": "h.csv"})", "lock_action is not an object", 1},
        {"action_type number", R"({"countdown_seconds": 5, "lock_action": {"action_type": 1}})", "action_type is not a text", 1},
        {"holiday_file null", R"({"countdown_seconds": 5, "lock_action": {"action_type": "sleep"}, "holiday_file": null, "rules": []})", "holiday_file is not a text", 2},
        {"rules object", R"({"countdown_seconds": 5, "lock_action": {"action_type": "sleep"}, "holiday_file": "h.csv", "rules": {}})", "rules is not an array", 3},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        const std::filesystem::path file = scratch.write("Kairon.json", c.text);
        MonitorSettings settings = changed_settings();
        const LoadResult result = read_monitor_settings(file, settings);
        EXPECT_EQ(result.status, LoadStatus::failed) << c.label;
        EXPECT_EQ(result.error, c.error) << c.label;
        const MonitorSettings before = changed_settings();
        // Unlike a file that does not parse, this failure leaves the settings half updated. With
        // the holiday file null, two values are taken: the countdown becomes 5 and the action
        // "sleep", while the holiday file stays "previous.csv".
        EXPECT_EQ(settings.countdown_seconds, c.taken >= 1 ? 5 : before.countdown_seconds) << c.label;
        EXPECT_EQ(settings.action_type, c.taken >= 2 ? "sleep" : before.action_type) << c.label;
        EXPECT_EQ(settings.holiday_file, c.taken >= 3 ? "h.csv" : before.holiday_file) << c.label;
        // The rules come last and no case gets past them, so the earlier ones must remain each
        // time.
        EXPECT_EQ(settings.active_rules_data, before.active_rules_data) << c.label;
    }
}

TEST(MonitorSettingsReader, CountdownIsNotClamped) {
    struct Case {
        const char* text;
        std::int64_t seconds;
    };
    // The last two are the ends of the signed 64-bit range and must arrive unchanged. Zero and
    // negative values are accepted as well, so code that uses the countdown cannot rely on it
    // being positive.
    const Case cases[] = {
        {R"({"countdown_seconds": 0})", 0},
        {R"({"countdown_seconds": -5})", -5},
        {R"({"countdown_seconds": 100000})", 100000},
        {R"({"countdown_seconds": 9223372036854775807})", INT64_MAX},
        {R"({"countdown_seconds": -9223372036854775808})", INT64_MIN},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        MonitorSettings settings;
        const LoadResult result = read_monitor_settings(scratch.write("Kairon.json", c.text), settings);
        EXPECT_EQ(result.status, LoadStatus::loaded) << c.text << ": " << result.error;
        EXPECT_EQ(settings.countdown_seconds, c.seconds) << c.text;
    }
}

TEST(MonitorSettingsReader, RulesAreReplacedOnlyWhenPresent) {
    ScratchDir scratch;
    // One object goes through all three reads, because the point is what each read leaves standing
    // from the one before.
    MonitorSettings settings = changed_settings();

    ASSERT_EQ(read_monitor_settings(scratch.write("Kairon.json", R"({"countdown_seconds": 7})"), settings).status,
              LoadStatus::loaded);
    EXPECT_EQ(settings.countdown_seconds, 7);
    EXPECT_EQ(settings.active_rules_data, changed_settings().active_rules_data);

    ASSERT_EQ(read_monitor_settings(scratch.write("Kairon.json", R"({"rules": [3, null, {"x": []}]})"), settings).status,
              LoadStatus::loaded);
    // The elements are taken as they are, a number and a null among them; only the list itself has
    // to be an array.
    EXPECT_EQ(settings.active_rules_data, json::parse(R"([3, null, {"x": []}])"));

    // An empty list is present and so replaces the rules, whereas the missing member in the first
    // read left them alone.
    ASSERT_EQ(read_monitor_settings(scratch.write("Kairon.json", R"({"rules": []})"), settings).status, LoadStatus::loaded);
    EXPECT_EQ(settings.active_rules_data, json::array());
    // Still the value of the first read: the two later files did not mention the countdown, and a
    // successful read does not reset what it does not find.
    EXPECT_EQ(settings.countdown_seconds, 7);
    EXPECT_EQ(settings.action_type, "shutdown");
}

TEST(MonitorSettingsReader, DeeplyNestedRulesAreReadWithoutExhaustingTheStack) {
    ScratchDir scratch;
    const std::size_t depth = 200000;
    // Comes to 400,013 bytes, well below the size limit. A depth above roughly 524,000 would be
    // refused for its size and no longer test the nesting.
    const std::string text = "{\"rules\": [" + std::string(depth, '[') + std::string(depth, ']') + "]}";
    MonitorSettings settings;
    const LoadResult result = read_monitor_settings(scratch.write("Kairon.json", text), settings);
    ASSERT_EQ(result.status, LoadStatus::loaded) << result.error;
    // The outer list has a single element, the nested array. Parsing it, storing it and releasing
    // it at the end of the test all have to manage without one stack frame per level.
    EXPECT_EQ(settings.active_rules_data.size(), 1u);
    EXPECT_TRUE(settings.active_rules_data[0].is_array());
}

TEST(MonitorSettingsReader, LockActionWithoutActionTypeLeavesTheAction) {
    ScratchDir scratch;
    MonitorSettings settings = changed_settings();
    // The holiday file is there to show that the read goes on past an empty lock_action: an absent
    // action_type is no error, while one of the wrong type is.
    const auto file = scratch.write("Kairon.json", R"({"lock_action": {}, "holiday_file": "new.csv"})");
    ASSERT_EQ(read_monitor_settings(file, settings).status, LoadStatus::loaded);
    EXPECT_EQ(settings.action_type, "shutdown");
    EXPECT_EQ(settings.holiday_file, "new.csv");
}

}  // namespace
}  // namespace kairon

namespace kairon {
namespace {

// The protected setup stamps the settings it copies with the PC's zone, keeping the rest as it is.
TEST(SettingsTimeZoneStamp, AddsTheZoneLastAndLeavesANamedOrForeignFileAlone) {
    SettingsRecord record;
    record.countdown_seconds = 45;
    RuleRecord rule;
    rule.id = 3;
    rule.name = "夜";
    rule.active = true;
    record.rules = {rule};
    const std::string text = format_settings_file(record);
    // The result is a new text when a zone was added, and nothing when the input is to be left as
    // it is, so the caller can tell whether there is anything to write.
    const std::optional<std::string> stamped = settings_text_with_time_zone(text, "Tokyo Standard Time");
    ASSERT_TRUE(stamped);
    record.time_zone = "Tokyo Standard Time";
    EXPECT_EQ(*stamped, format_settings_file(record)) << "the manager's own form, the zone last";

    MonitorSettings fresh;
    ASSERT_EQ(apply_monitor_settings_bytes(*settings_text_with_time_zone("", "Eastern Standard Time"), fresh).status,
              LoadStatus::loaded);
    EXPECT_EQ(fresh.time_zone, "Eastern Standard Time") << "no file: the defaults with the zone";

    // The first text already names a zone, and a second stamp must not replace it. The next two
    // are a top level that is no object and a JSON text that breaks off; neither may be rewritten
    // from defaults, which would lose what the file holds.
    for (const std::string& left : {*stamped, std::string("[1]"), std::string("{\"rules\":"), std::string(R"({"time_zone":""})")}) {
        EXPECT_EQ(settings_text_with_time_zone(left, "Hawaiian Standard Time"), std::nullopt) << left;
    }
    EXPECT_EQ(settings_text_with_time_zone(text, ""), std::nullopt) << "no zone known";
}

}  // namespace
}  // namespace kairon
