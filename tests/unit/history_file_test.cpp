/*
 * Checks the writer that appends history events to history.jsonl and the reader that turns that
 * file and history.1.jsonl back into entries. The writer tests build a WriterFixture, append or
 * clear, then compare the bytes on disk and the lines printed to the console. The reader tests put
 * ready-made text on disk, or hand it straight to parse_history, and look at the entries, the
 * count of unreadable lines, the oldest time and the errors. Both build their text with line_of
 * and filler, so sizes near the rotation and read limits are worked out from real lines rather
 * than written as numbers.
 */
#include "core/history_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "history_support.h"
#include "scratch_dir.h"

namespace kairon {
namespace {

using test::at;
using test::read_bytes;
using test::ScratchDir;
using test::fixtures;

// A writer on a scratch folder, its clock at 2026-12-16 21:30:05 +09:00.
struct WriterFixture {
    // The order of these members matters: the writer is built from the four above it, so it must
    // come last. It is then also destroyed first, while they still exist.
    ScratchDir scratch;
    testing::FakeClock clock{LocalDateTime{}};
    testing::FakeConsole console;
    test::FaultyHistoryStorage storage;
    HistoryWriter writer{scratch.path(), clock, console, storage};

    // Sets the local time and the UTC time together. The offset in the written lines comes from
    // the difference of the two, so setting the local time alone would not give +09:00.
    WriterFixture() { test::set_clock(clock, at(2026, 12, 16, 21, 30, 5)); }
    std::filesystem::path current() const { return scratch.path() / "history.jsonl"; }
    std::filesystem::path rotated() const { return scratch.path() / "history.1.jsonl"; }
};

// The result ends in a newline, so results can be joined into a file's text as they are; filler
// counts on that ending too.
std::string line_of(const HistoryTime& time, const HistoryEvent& event) { return format_history_line(time, event); }

// Whole lines of events, `bytes` long together: the last line has spaces before its "}".
std::string filler(std::size_t bytes, const HistoryTime& time) {
    // Needs `bytes` to be at least one line's length. With less, the text stays empty, the
    // position size() - 2 wraps round and insert throws.
    const std::string line = line_of(time, history::Unlocked{});
    std::string text;
    while (text.size() + line.size() <= bytes) text += line;
    // Two characters from the end is just before the closing "}" and the newline. Spaces there are
    // allowed in JSON, so the last line still parses. With 60-byte lines and 200 bytes asked for,
    // three lines make 180 and the last one takes 20 spaces.
    text.insert(text.size() - 2, bytes - text.size(), ' ');
    return text;
}

TEST(HistoryWriter, AppendsOneLinePerEventWithTheClocksTime) {
    WriterFixture f;
    ASSERT_TRUE(f.writer.append(history::MonitorStarted{}));
    // 21:30:05 plus 65 seconds is 21:31:10, so the second line shows that the writer reads the
    // clock at each append and carries over into the minute.
    f.clock.jump_seconds(65);
    ASSERT_TRUE(f.writer.append(history::Extended{10}));
    EXPECT_EQ(read_bytes(f.current()), R"({"time":"2026-12-16T21:30:05+09:00","event":"monitor_started"})"
                                       "\n"
                                       R"({"time":"2026-12-16T21:31:10+09:00","event":"extended","minutes":10})"
                                       "\n");
    EXPECT_TRUE(f.console.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(f.rotated()));
}

TEST(HistoryWriter, EveryEventReadsBackFromTheFilesNewestFirst) {
    using namespace history;
    // Any digest would do here, as it only has to come back unchanged from the file.
    const Sha256Digest digest = sha256(std::string_view("{}"));
    // The values cover the kinds of field a line can carry: enumerations, two times in one event,
    // minutes of the day, a false flag, text outside ASCII and a digest. A field lost in writing
    // or reading makes its entry compare unequal.
    const std::vector<HistoryEvent> events = {
        MonitorStarted{}, MonitorStopped{StopReason::unlock}, MonitorGap{at(2026, 12, 1, 7, 0), at(2026, 12, 16, 21, 30, 5)},
        CountdownStarted{22 * 60, 6 * 60, 15}, ActionTaken{HistoryAction::shutdown, false, "拒否"}, Extended{60},
        PasswordRefused{PasswordPlace::manager}, Unlocked{}, TimeSkip{3600}, SettingsSaved{3, digest},
        SettingsChangedOutside{digest}, PasswordSet{}, PasswordChanged{}, PasswordRemoved{}, EmergencyStart{},
        HolidayUpdated{1050}, TestCountdown{HistoryAction::lock, true}, HistoryCleared{}};
    WriterFixture f;
    std::vector<HistoryEntry> expected;
    for (const HistoryEvent& event : events) {
        // A second between events gives each entry a time of its own, from 21:30:06 to 21:30:23,
        // so entries in the wrong order would show in the times as well.
        f.clock.jump_seconds(1);
        ASSERT_TRUE(f.writer.append(event));
        // Inserting at the front turns the order of writing into newest first. The clock does not
        // move between the append and this reading, so both see the same time.
        expected.insert(expected.begin(), HistoryEntry{history_time_now(f.clock), event});
    }
    const HistoryReadResult read = read_history(f.scratch.path());
    EXPECT_EQ(read.entries, expected);
    EXPECT_EQ(read.unreadable_lines, 0u);
    EXPECT_EQ(read.oldest, expected.back().time);
    EXPECT_TRUE(read.errors.empty());
}

TEST(HistoryWriter, RenamesTheFileBeforeALineWouldTakeItPastOneMebibyte) {
    WriterFixture f;
    // The clock stands still in this test, so this is byte for byte the line that each append
    // below writes, and its length decides the two sizes tried.
    const std::string line = line_of(history_time_now(f.clock), history::Extended{10});
    struct Case {
        std::size_t existing;
        bool rotates;
    };
    // The two sides of the limit: in the first case the old text plus the line is exactly
    // HISTORY_ROTATE_BYTES and the file stays, in the second it is one byte more and the file is
    // renamed first.
    for (const Case c : {Case{HISTORY_ROTATE_BYTES - line.size(), false}, Case{HISTORY_ROTATE_BYTES - line.size() + 1, true}}) {
        const std::string old_lines = filler(c.existing, at(2026, 12, 15, 8, 0));
        f.scratch.write("history.jsonl", old_lines);
        // Both files are written anew for each case, so the second does not start from what the
        // first left. This short text tells a replaced older file from an untouched one.
        f.scratch.write("history.1.jsonl", "older\n");
        ASSERT_TRUE(f.writer.append(history::Extended{10}));
        if (c.rotates) {
            EXPECT_EQ(read_bytes(f.rotated()), old_lines) << "the older file is replaced";
            // The line that would have passed the limit opens the new file, so it is neither lost
            // nor written twice.
            EXPECT_EQ(read_bytes(f.current()), line);
        } else {
            EXPECT_EQ(read_bytes(f.rotated()), "older\n");
            EXPECT_EQ(read_bytes(f.current()), old_lines + line);
            EXPECT_EQ(std::filesystem::file_size(f.current()), HISTORY_ROTATE_BYTES);
        }
    }
    EXPECT_TRUE(f.console.lines.empty());
}

TEST(HistoryWriter, ALineCutShortByAnEarlierWriteDoesNotSwallowTheNextOne) {
    WriterFixture f;
    // The text stops inside the event's name and has no newline, as after a write that was
    // interrupted. Appended directly behind it, the next event would join the broken line and be
    // lost with it.
    f.scratch.write("history.jsonl", R"({"time":"2026-12-16T21:00:00+09:00","event":"mon)");
    ASSERT_TRUE(f.writer.append(history::Unlocked{}));
    const HistoryReadResult read = read_history(f.scratch.path());
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].event, HistoryEvent{history::Unlocked{}});
    // The remains of the cut line count once, and the new event stands on a line of its own.
    EXPECT_EQ(read.unreadable_lines, 1u);
}

TEST(HistoryWriter, AFailedWritePrintsOneLineAndGoesOn) {
    struct Case {
        const char* name;
        // Runs on a fresh fixture before the append. The first two cases spoil the real folder,
        // the last two set an error that the storage returns in place of doing the work.
        std::function<void(WriterFixture&)> arrange;
    };
    const std::vector<Case> cases = {
        {"a directory at the path", [](WriterFixture& f) { std::filesystem::create_directory(f.current()); }},
        {"the folder is missing", [](WriterFixture& f) { std::filesystem::remove_all(f.scratch.path()); }},
        {"the disk is full", [](WriterFixture& f) { f.storage.append_error = "There is not enough space on the disk"; }},
        {"the file is locked", [](WriterFixture& f) { f.storage.read_error = "The process cannot access the file"; }},
    };
    for (const Case& c : cases) {
        WriterFixture f;
        c.arrange(f);
        EXPECT_FALSE(f.writer.append(history::Extended{10})) << c.name;
        ASSERT_EQ(f.console.lines.size(), 1u) << c.name;
        // rfind with position 0 can match at the start only, so this tests the beginning of the
        // message. What follows comes from the system in some cases and is merely required to be
        // there.
        EXPECT_EQ(f.console.lines[0].rfind("Could not record extended in the history: ", 0), 0u) << f.console.lines[0];
        EXPECT_GT(f.console.lines[0].size(), std::string("Could not record extended in the history: ").size());
    }
}

TEST(HistoryWriter, AFailedRenameStillRecordsTheLineAndTriesAgainNextTime) {
    WriterFixture f;
    // Ten bytes short of the limit: the line to come is longer than that, so the append has to try
    // the rename.
    const std::string old_lines = filler(HISTORY_ROTATE_BYTES - 10, at(2026, 12, 15, 8, 0));
    f.scratch.write("history.jsonl", old_lines);
    f.storage.rename_error = "Access is denied";
    ASSERT_TRUE(f.writer.append(history::Extended{10}));
    // Recording the event counts for more than the size limit: with the rename refused, the line
    // goes into the old file, which is then larger than HISTORY_ROTATE_BYTES.
    EXPECT_EQ(read_bytes(f.current()), old_lines + line_of(history_time_now(f.clock), history::Extended{10}));
    ASSERT_EQ(f.console.lines.size(), 1u);
    EXPECT_EQ(f.console.lines[0], "Could not start a new history file: Access is denied");

    f.storage.rename_error.reset();
    ASSERT_TRUE(f.writer.append(history::Extended{30}));
    // The file is still over the limit, so the next append tries the rename again; this time it
    // works and the new file holds this one line.
    EXPECT_EQ(read_bytes(f.current()), line_of(history_time_now(f.clock), history::Extended{30}));
    // One refused and one successful call. The storage counts a call before it looks at the error,
    // so refused calls are in the number.
    EXPECT_EQ(f.storage.calls["rename"], 2);
}

TEST(HistoryWriter, ClearingEmptiesBothFilesThenRecordsTheClearing) {
    WriterFixture f;
    f.scratch.write("history.jsonl", filler(5000, at(2026, 12, 15, 8, 0)));
    f.scratch.write("history.1.jsonl", filler(7000, at(2026, 12, 14, 8, 0)));
    // An ErrorText converts to false when there is no error, so false means that the clearing
    // worked.
    EXPECT_FALSE(f.writer.clear());
    EXPECT_EQ(read_bytes(f.rotated()), "");
    // The line for the clearing has to be written after the emptying, or it would be wiped out
    // with the rest.
    EXPECT_EQ(read_bytes(f.current()), line_of(history_time_now(f.clock), history::HistoryCleared{}));
    EXPECT_TRUE(f.console.lines.empty());
}

TEST(HistoryWriter, AClearingThatCannotEmptyAFileSaysSoAndRecordsNothing) {
    WriterFixture f;
    const std::string lines = filler(5000, at(2026, 12, 15, 8, 0));
    f.scratch.write("history.jsonl", lines);
    // A directory under the older file's name cannot be emptied like a file, which makes the
    // clearing fail on one of the two paths.
    std::filesystem::create_directory(f.rotated());
    const ErrorText error = f.writer.clear();
    ASSERT_TRUE(error);
    // The newer file keeps its lines and gets no HistoryCleared line: a history that still holds
    // old events must not claim to have been cleared.
    EXPECT_EQ(read_bytes(f.current()), lines);
    ASSERT_EQ(f.console.lines.size(), 1u);
    EXPECT_EQ(f.console.lines[0], "Could not clear the history: " + *error);
}

TEST(HistoryReader, SkipsAndCountsWhatIsNotAnEventAndKeepsTheRest) {
    ScratchDir scratch;
    std::filesystem::copy_file(fixtures / "history_junk.jsonl", scratch.path() / "history.jsonl");
    const HistoryReadResult read = read_history(scratch.path());
    const std::vector<HistoryEntry> expected = {
        {test::at(2026, 12, 14, 21, 35, 0), history::MonitorStopped{StopReason::exit}},
        {test::at(2026, 12, 14, 21, 31, 0), history::PasswordRefused{PasswordPlace::unlock}},
        {test::at(2026, 12, 14, 21, 30, 5), history::Extended{30}},
        {test::at(2026, 12, 14, 8, 0, 0), history::MonitorStarted{}},
    };
    EXPECT_EQ(read.entries, expected);
    EXPECT_EQ(read.unreadable_lines, 11u) << "the blank line is not counted";
    EXPECT_EQ(read.oldest, test::at(2026, 12, 14, 8, 0, 0));
    EXPECT_TRUE(read.errors.empty());
}

TEST(HistoryReader, ReadsTheOlderFileFirstAndAtMostTwoMebibytesFromTheEnd) {
    ScratchDir scratch;
    // The newer file takes a little over half of the read limit. What it leaves, called R here, is
    // how much of the older file's end may still be read.
    const std::string newer = line_of(at(2026, 12, 16, 9, 0), history::Extended{10}) + filler(HISTORY_READ_BYTES / 2, at(2026, 12, 16, 9, 1));
    // The older file's first line is cut by the limit: it counts as nothing.
    const std::string older_head = line_of(at(2026, 12, 10, 9, 0), history::Extended{60});
    // This part is R - 200 bytes plus one 69-byte line, so R - 131 bytes. The remaining 131 bytes
    // reach back into older_cut, which ends just before it.
    const std::string older_kept = line_of(at(2026, 12, 15, 9, 0), history::Extended{30}) +
                                   filler(HISTORY_READ_BYTES - newer.size() - 200, at(2026, 12, 15, 9, 1));
    // The 250 spaces make the limit fall inside this line's padding. What is read of it is spaces
    // and "}", which is no event, so it would raise unreadable_lines if the reader did not drop a
    // first line that is cut.
    const std::string older_cut = "{\"time\":\"2026-12-14T09:00:00+09:00\",\"event\":\"extended\",\"minutes\":1" +
                                  std::string(250, ' ') + "}\n";
    scratch.write("history.1.jsonl", older_head + older_cut + older_kept);
    scratch.write("history.jsonl", newer);

    const HistoryReadResult read = read_history(scratch.path());
    EXPECT_EQ(read.unreadable_lines, 0u);
    // This pins the limit: the oldest time comes from the first whole line read, even when the
    // entries themselves are cut down to the newest ones.
    EXPECT_EQ(read.oldest, at(2026, 12, 15, 9, 0));
    EXPECT_TRUE(std::none_of(read.entries.begin(), read.entries.end(), [](const HistoryEntry& e) {
        return e.event == HistoryEvent{history::Extended{60}} || e.event == HistoryEvent{history::Extended{1}};
    }));
}

TEST(HistoryReader, ALineThatBeginsExactlyAtTheLimitIsWhole) {
    ScratchDir scratch;
    const std::string whole = line_of(at(2026, 12, 16, 9, 0), history::Extended{10});
    // `whole` and `rest` together are exactly HISTORY_READ_BYTES, so reading starts at the first
    // byte of `whole`. A reader that dropped the first line without looking at what stands before
    // it would lose that event.
    const std::string rest = filler(HISTORY_READ_BYTES - whole.size(), at(2026, 12, 16, 9, 1));
    scratch.write("history.jsonl", line_of(at(2026, 12, 1, 9, 0), history::Extended{60}) + whole + rest);
    scratch.write("history.1.jsonl", line_of(at(2026, 11, 1, 9, 0), history::Extended{30}));
    const HistoryReadResult read = read_history(scratch.path());
    // Neither the line before the limit nor the older file is read: the newer file has used up the
    // whole allowance.
    EXPECT_EQ(read.oldest, at(2026, 12, 16, 9, 0));
    EXPECT_EQ(read.unreadable_lines, 0u);
}

TEST(HistoryReader, KeepsTheNewestTenThousandEvents) {
    std::string text;
    const HistoryTime start = at(2026, 12, 1, 0, 0);
    for (int i = 0; i < 10'005; ++i) {
        // The number in each event is its place in the text, so the checks below can tell which
        // events were dropped.
        text += line_of(HistoryTime{start.local.plus_seconds(i), start.offset_minutes}, history::TimeSkip{i});
    }
    const HistoryReadResult read = parse_history({{text, true}});
    ASSERT_EQ(read.entries.size(), HISTORY_MAX_EVENTS);
    // Of the numbers 0 to 10,004 the first five go, which leaves 5 to 10,004, newest first.
    EXPECT_EQ(read.entries.front().event, HistoryEvent{history::TimeSkip{10'004}});
    EXPECT_EQ(read.entries.back().event, HistoryEvent{history::TimeSkip{5}});
    EXPECT_EQ(read.oldest, start) << "the oldest event read, not the oldest kept";
}

TEST(HistoryReader, TheOldestIsTheFirstLineReadNotTheSmallestTime) {
    // The second line has a much earlier time, as after a clock set back. The order of writing
    // decides, so the first line remains the oldest.
    const std::string text = line_of(at(2026, 12, 10, 9, 0), history::Unlocked{}) + line_of(at(2020, 1, 1, 0, 0), history::Unlocked{});
    EXPECT_EQ(parse_history({{text, true}}).oldest, at(2026, 12, 10, 9, 0));
}

TEST(HistoryReader, AFileThatCannotBeReadIsReportedAndTheOtherIsStillRead) {
    ScratchDir scratch;
    // A directory under the file's name exists but cannot be read as a file, unlike a missing
    // file, which is no error.
    std::filesystem::create_directory(scratch.path() / "history.1.jsonl");
    scratch.write("history.jsonl", line_of(at(2026, 12, 16, 9, 0), history::Unlocked{}));
    const HistoryReadResult read = read_history(scratch.path());
    EXPECT_EQ(read.entries.size(), 1u);
    ASSERT_EQ(read.errors.size(), 1u);
    EXPECT_NE(read.errors[0].find("history.1.jsonl"), std::string::npos) << read.errors[0];
}

TEST(HistoryReader, NoFilesAndEmptyFilesAreAnEmptyHistory) {
    ScratchDir scratch;
    // The first round finds no files; the second finds the ones written at the end of the first,
    // one without a byte and one with blank lines, and must give the same result.
    for (int round = 0; round < 2; ++round) {
        const HistoryReadResult read = read_history(scratch.path());
        EXPECT_TRUE(read.entries.empty());
        EXPECT_EQ(read.unreadable_lines, 0u);
        EXPECT_FALSE(read.oldest);
        EXPECT_TRUE(read.errors.empty());
        scratch.write("history.jsonl", "");
        scratch.write("history.1.jsonl", "\n\n");
    }
    EXPECT_TRUE(read_history(scratch.path() / "missing").errors.empty());
}

}  // namespace
}  // namespace kairon
