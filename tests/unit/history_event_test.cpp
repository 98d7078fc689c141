/*
 * Checks the one-line JSON text form of history events in both directions: the exact bytes
 * written, and what the reader accepts or refuses. One table of events with their expected text
 * feeds both the exact-output test and the round-trip test, so a row added there is covered by
 * both. Later tests take the edges one by one: error text, out-of-range numbers, misshapen lines,
 * the length limit, timestamps and the offset worked out from a clock. The written line ends in a
 * newline while the reader is given the line without it, so tests strip that last character before
 * parsing.
 */
#include "core/history_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "history_support.h"

namespace kairon {
namespace {

using test::at;

const Sha256Digest abc_digest = sha256(std::string_view("abc"));
// Spelled out rather than derived from abc_digest, so a wrong hash and a wrong hex conversion both
// show up. It is the well-known SHA-256 of "abc", in the lower-case form the lines use.
const std::string abc_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// One table row. The expected fields are either empty or begin with a comma, because they are
// appended directly after the closing quote of the event name.
struct LineCase {
    HistoryEvent event;
    std::string fields;  // what follows "event" in the line
};

// Every event with every value its fields can take, and the exact line it becomes.
std::vector<LineCase> every_event() {
    using namespace history;
    // Optional parts are pinned by their absence as well: a MonitorGap without its third value
    // writes no "estimated" key, and an ActionTaken that succeeded writes no "error". Countdown
    // times are minutes since midnight, so 21 * 60 + 30 = 1290 becomes "21:30" and 7 * 60 + 5 =
    // 425 becomes "07:05" with its leading zero.
    return {
        {MonitorStarted{}, ""},
        {MonitorStopped{StopReason::unlock}, R"(,"reason":"unlock")"},
        {MonitorStopped{StopReason::exit}, R"(,"reason":"exit")"},
        {MonitorStopped{StopReason::close}, R"(,"reason":"close")"},
        {MonitorStopped{StopReason::session_end}, R"(,"reason":"session_end")"},
        {MonitorGap{at(2026, 12, 16, 8, 1, 2), at(2026, 12, 16, 21, 30, 5)},
         R"(,"from":"2026-12-16T08:01:02+09:00","to":"2026-12-16T21:30:05+09:00")"},
        {MonitorGap{at(2026, 12, 16, 8, 1, 2), at(2026, 12, 16, 21, 30, 5), true},
         R"(,"from":"2026-12-16T08:01:02+09:00","to":"2026-12-16T21:30:05+09:00","estimated":true)"},
        {CountdownStarted{21 * 60 + 30, 7 * 60 + 5, 15}, R"(,"start":"21:30","end":"07:05","seconds":15)"},
        {ActionTaken{HistoryAction::lock, true, ""}, R"(,"action":"lock","ok":true)"},
        {ActionTaken{HistoryAction::sleep, true, ""}, R"(,"action":"sleep","ok":true)"},
        {ActionTaken{HistoryAction::shutdown, false, "アクセスが拒否されました"},
         R"(,"action":"shutdown","ok":false,"error":"アクセスが拒否されました")"},
        {Extended{30}, R"(,"minutes":30)"},
        {PasswordRefused{PasswordPlace::extend}, R"(,"where":"extend")"},
        {PasswordRefused{PasswordPlace::unlock}, R"(,"where":"unlock")"},
        {PasswordRefused{PasswordPlace::manager}, R"(,"where":"manager")"},
        {PasswordRefused{PasswordPlace::change}, R"(,"where":"change")"},
        {Unlocked{}, ""},
        {TimeSkip{-3600}, R"(,"seconds":-3600)"},
        {SettingsSaved{2, abc_digest}, R"(,"enabled_rules":2,"sha256":")" + abc_hex + "\""},
        {SettingsChangedOutside{abc_digest}, R"(,"sha256":")" + abc_hex + "\""},
        {PasswordSet{}, ""},
        {PasswordChanged{}, ""},
        {PasswordRemoved{}, ""},
        {EmergencyStart{}, ""},
        {HolidayUpdated{1050}, R"(,"days":1050)"},
        {TestCountdown{HistoryAction::sleep, false}, R"(,"action":"sleep","ok":false)"},
        {HistoryCleared{}, ""},
        {AliveUnwritable{}, ""},
        {UnlockedManager{}, ""},
        {GuardStarted{}, ""},
        {GuardStopped{}, ""},
        {MonitorEnded{MonitorEnd::unlock}, R"(,"how":"unlock")"},
        {MonitorEnded{MonitorEnd::close}, R"(,"how":"close")"},
        {MonitorEnded{MonitorEnd::killed}, R"(,"how":"killed")"},
        {MonitorEnded{MonitorEnd::unresponsive}, R"(,"how":"unresponsive")"},
        {ActionByGuard{HistoryAction::lock, false}, R"(,"action":"lock","ok":false)"},
        {TimeZoneChanged{"Tokyo Standard Time", "Eastern Standard Time"}, R"(,"from":"Tokyo Standard Time","to":"Eastern Standard Time")"},
        {ClockChanged{-7200}, R"(,"seconds":-7200)"},
        {SafeModeStart{}, ""},
    };
}

TEST(HistoryLine, EveryEventIsOneLineWithTimeThenEventThenItsFields) {
    const HistoryTime time = at(2026, 12, 16, 21, 30, 5);
    const auto cases = every_event();
    // One flag per alternative of the variant. A new event type enlarges this vector by itself,
    // and the loop at the end then fails until the table has a row for it.
    std::vector<bool> seen(std::variant_size_v<HistoryEvent>, false);
    for (const LineCase& c : cases) {
        // The name comes from the function under test, so a renamed event would still pass here;
        // the test of names below pins three of them as literals.
        const std::string name(history_event_name(c.event));
        // Comparing whole strings fixes the key order, the lack of spaces and the final newline,
        // not just the values.
        const std::string expected =
            R"({"time":"2026-12-16T21:30:05+09:00","event":")" + name + "\"" + c.fields + "}\n";
        EXPECT_EQ(format_history_line(time, c.event), expected);
        seen[c.event.index()] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no case for event " << i;
}

TEST(HistoryLine, EveryEventReadsBackAsItWasWritten) {
    // An offset of -210 minutes is both negative and not a whole number of hours, which catches a
    // reader that applies the sign to the hours alone.
    const HistoryTime time = at(2026, 3, 1, 0, 0, 59, -(3 * 60 + 30));
    for (const LineCase& c : every_event()) {
        std::string line = format_history_line(time, c.event);
        // Must hold before pop_back, which would otherwise cut off part of the JSON.
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        const auto read = parse_history_line(line);
        ASSERT_TRUE(read) << line;
        // The extra parentheses keep the preprocessor from splitting the braced initializer at its
        // comma into two macro arguments.
        EXPECT_EQ(*read, (HistoryEntry{time, c.event})) << line;
    }
}

TEST(HistoryLine, NamesAreTheEventsOfTheTable) {
    EXPECT_EQ(history_event_name(history::ActionTaken{}), "action");
    EXPECT_EQ(history_event_name(history::SettingsChangedOutside{}), "settings_changed_outside");
    EXPECT_EQ(history_event_name(history::HistoryCleared{}), "history_cleared");
}

TEST(HistoryLine, AnErrorTextStaysOnOneLineAndIsCutAtACharacter) {
    // Each pass adds three characters, 9 bytes, so the loop stops at 45 passes and 405 bytes.
    std::string long_error;
    while (long_error.size() < 400) long_error += "エラー";  // three bytes each
    // The seven ASCII bytes in front cover the characters JSON has to escape: carriage return,
    // newline, quote, backslash and a control character.
    const std::string line = format_history_line(at(2026, 12, 16, 21, 30, 5),
                                                 history::ActionTaken{HistoryAction::lock, false, "a\r\nb\"\\\x01" + long_error});
    // The first newline found is also the last character, so the one inside the error text was
    // escaped and did not split the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find(R"("a\r\nb\"\\\u0001エラー)"), std::string::npos) << line;
    const auto read = parse_history_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(read);
    const std::string& error = std::get<history::ActionTaken>(read->event).error;
    EXPECT_LE(error.size(), ACTION_ERROR_BYTES);
    // Together with the check above, this allows the cut to lose at most two bytes. The text is 7
    // + 3n bytes long at a character boundary, so the longest whole-character prefix is the limit
    // itself or one or two bytes below it.
    EXPECT_GT(error.size(), ACTION_ERROR_BYTES - 3);
    EXPECT_TRUE(is_valid_utf8(error)) << "cut between two characters";
}

TEST(HistoryLine, IllFormedUtf8InAnErrorIsReplacedSoTheLineStaysReadable) {
    const std::string line =
        format_history_line(at(2026, 12, 16, 21, 30, 5), history::ActionTaken{HistoryAction::sleep, false, "bad \xFF byte"});
    const auto read = parse_history_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(read) << line;
    // The single bad byte comes back as U+FFFD, three bytes in UTF-8, with the text around it
    // intact. The space after each hex escape matters: a "b" directly behind it would be read as
    // another hex digit.
    EXPECT_EQ(std::get<history::ActionTaken>(read->event).error, "bad \xEF\xBF\xBD byte");
}

TEST(HistoryLine, OutOfRangeValuesAreWrittenSoThatTheyReadBack) {
    const HistoryTime time = at(2026, 12, 16, 21, 30, 5);
    // Times of day wrap around midnight: -1 becomes 1439, "23:59", and 24 * 60 + 5 = 1445 becomes
    // 5, "00:05". Minutes of an extension do not wrap; a negative value is written as 0.
    const std::string line = format_history_line(time, history::CountdownStarted{-1, 24 * 60 + 5, 15});
    EXPECT_NE(line.find(R"("start":"23:59","end":"00:05")"), std::string::npos) << line;
    EXPECT_NE(format_history_line(time, history::Extended{-10}).find(R"("minutes":0)"), std::string::npos);
    // The reader refuses negative minutes, so a raw value written out here would give a line that
    // can't be read again. These cases ask only that the line parses, not which value it carries.
    for (const HistoryEvent& event : {HistoryEvent{history::CountdownStarted{-1, 1500, -3}}, HistoryEvent{history::Extended{-10}},
                                      HistoryEvent{history::HolidayUpdated{-1}}, HistoryEvent{history::SettingsSaved{-2, {}}}}) {
        const std::string written = format_history_line(time, event);
        EXPECT_TRUE(parse_history_line(std::string_view(written).substr(0, written.size() - 1))) << written;
    }
}

TEST(HistoryLine, ReadsMembersInAnyOrderIgnoresOthersAndAllowsACarriageReturn) {
    // The event name comes after its own field, so the reader can't depend on the written order,
    // and the unknown "note" holds nested values that must be skipped whole. The trailing "\r" is
    // what remains of a CRLF line once its newline is removed.
    const auto read = parse_history_line(
        R"({"minutes":10,"note":{"a":[1]},"event":"extended","time":"2026-12-16T21:30:05+09:00"})"
        "\r");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (HistoryEntry{at(2026, 12, 16, 21, 30, 5), history::Extended{10}}));
}

TEST(HistoryLine, LinesThatAreNotEventsOfTheRightShapeAreRefused) {
    // A valid timestamp, so that rows built on it are refused for what follows it.
    const std::string time = R"("time":"2026-12-16T21:30:05+09:00")";
    // Many rows differ from a good line in one detail. 4294967296 is 2^32, which would turn into 0
    // if cut to 32 bits, and 18446744073709551615 is 2^64 - 1. The "zz" digest keeps its 64
    // characters, so its digits are at fault and not its length. A failed "action" needs an error
    // text. The last row shows that ill-formed UTF-8 refuses the line even inside a member that is
    // otherwise ignored.
    const std::vector<std::string> refused = {
        "",
        "not json",
        "[1,2]",
        R"("extended")",
        "{" + time + "}",
        R"({"event":"monitor_started"})",
        R"({"time":"2026-12-16 21:30:05","event":"monitor_started"})",
        R"({"time":20261216,"event":"monitor_started"})",
        "{" + time + R"(,"event":"launched"})",
        "{" + time + R"(,"event":["monitor_started"]})",
        "{" + time + R"(,"event":"monitor_started"} trailing)",
        "{" + time + R"(,"event":"monitor_stopped"})",
        "{" + time + R"(,"event":"monitor_stopped","reason":"crash"})",
        "{" + time + R"(,"event":"monitor_gap","from":"2026-12-16T21:00:00+09:00"})",
        "{" + time + R"(,"event":"monitor_gap","from":"yesterday","to":"2026-12-16T21:00:00+09:00"})",
        "{" + time + R"(,"event":"monitor_gap","from":"2026-12-16T21:00:00+09:00","to":"2026-12-16T21:00:00+09:00","estimated":1})",
        " {" + time + R"(,"event":"monitor_started"})",
        "{" + time + R"(,"event":"countdown_started","start":"7:05","end":"08:00","seconds":15})",
        "{" + time + R"(,"event":"countdown_started","start":"24:00","end":"08:00","seconds":15})",
        "{" + time + R"(,"event":"countdown_started","start":"07:05","end":"08:00","seconds":1.5})",
        "{" + time + R"(,"event":"countdown_started","start":"07:05","end":"08:00","seconds":18446744073709551615})",
        "{" + time + R"(,"event":"action","action":"hibernate","ok":true})",
        "{" + time + R"(,"event":"action","action":"lock","ok":"true"})",
        "{" + time + R"(,"event":"action","action":"lock","ok":false})",
        "{" + time + R"(,"event":"action","action":"lock","ok":false,"error":5})",
        "{" + time + R"(,"event":"extended","minutes":"10"})",
        "{" + time + R"(,"event":"extended","minutes":-10})",
        "{" + time + R"(,"event":"extended","minutes":4294967296})",
        "{" + time + R"(,"event":"extended","minutes":null})",
        "{" + time + R"(,"event":"password_refused","where":"window"})",
        "{" + time + R"(,"event":"time_skip","seconds":true})",
        "{" + time + R"(,"event":"settings_saved","enabled_rules":1,"sha256":")" + abc_hex.substr(1) + "\"}",
        "{" + time + R"(,"event":"settings_saved","enabled_rules":1,"sha256":"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"})",
        "{" + time + R"(,"event":"settings_saved","sha256":")" + abc_hex + "\"}",
        "{" + time + R"(,"event":"settings_changed_outside","sha256":"zz)" + abc_hex.substr(2) + "\"}",
        "{" + time + R"(,"event":"holiday_updated","days":[3]})",
        "{" + time + R"(,"event":"test_countdown","action":"lock"})",
        "{" + time + R"(,"event":"monitor_ended","how":"crashed"})",
        "{" + time + R"(,"event":"monitor_ended"})",
        "{" + time + ",\"event\":\"monitor_started\",\"x\":\"\xFF\"}",
    };
    for (const std::string& line : refused) EXPECT_FALSE(parse_history_line(line)) << line;
}

// A real line is about 400 bytes at most; a longer one is junk and is not even parsed.
TEST(HistoryLine, ALineOfFourKibibytesOrMoreIsRefusedUnread) {
    const std::string start = R"({"time":"2026-12-16T21:30:05+09:00","event":"monitor_started","pad":")";
    // Builds a valid line of exactly the given size; the 2 stands for the closing quote and brace.
    // The size must be at least start.size() + 2, or the unsigned subtraction wraps.
    const auto padded = [&](std::size_t size) { return start + std::string(size - start.size() - 2, 'x') + "\"}"; };
    ASSERT_EQ(padded(HISTORY_LINE_MAX_BYTES - 1).size(), HISTORY_LINE_MAX_BYTES - 1);
    EXPECT_TRUE(parse_history_line(padded(HISTORY_LINE_MAX_BYTES - 1)));
    // One byte more than the accepted line and otherwise just as valid, so the length alone
    // decides.
    EXPECT_FALSE(parse_history_line(padded(HISTORY_LINE_MAX_BYTES)));
    // Two mebibytes of opening brackets would be extremely deep nesting for a JSON parser, which
    // the length check has to turn away first.
    EXPECT_FALSE(parse_history_line(std::string(2u << 20, '[')));
}

TEST(HistoryTimeText, IsTheLocalTimeWithItsOffset) {
    EXPECT_EQ(format_history_time(at(2026, 12, 16, 21, 30, 5)), "2026-12-16T21:30:05+09:00");
    EXPECT_EQ(format_history_time(at(2026, 1, 2, 3, 4, 5, -(3 * 60 + 30))), "2026-01-02T03:04:05-03:30");
    EXPECT_EQ(format_history_time(at(2026, 7, 1, 0, 0, 0, 0)), "2026-07-01T00:00:00+00:00");
    EXPECT_EQ(parse_history_time("2026-01-02T03:04:05-03:30"), at(2026, 1, 2, 3, 4, 5, -(3 * 60 + 30)));
    // The same instant seen from two offsets: 21:30:05 at +09:00 is 12:30:05 at +00:00.
    EXPECT_EQ(at(2026, 12, 16, 21, 30, 5).unix_seconds(), at(2026, 12, 16, 12, 30, 5, 0).unix_seconds());
}

TEST(HistoryTimeText, AnythingButTheExactFormIsRefused) {
    // Besides wrong layouts, the list has well-formed text with impossible values: 2026 is not a
    // leap year, so it has no February 29. "+026" is four characters long and would pass a number
    // parser that takes a sign.
    for (const char* text : {"", "2026-12-16T21:30:05", "2026-12-16T21:30:05Z", "2026-12-16T21:30:05+0900",
                             "2026-12-16 21:30:05+09:00", "2026-02-29T21:30:05+09:00", "2026-12-16T24:00:00+09:00",
                             "2026-12-16T21:60:00+09:00", "2026-12-16T21:30:60+09:00", "2026-12-16T21:30:05+24:00",
                             "2026-12-16T21:30:05+09:60", "2026-12-16T21:30:05*09:00", "+026-12-16T21:30:05+09:00",
                             "2026-12-16T21:30:05+09:00 ", "0000-12-16T21:30:05+09:00"}) {
        EXPECT_FALSE(parse_history_time(text)) << text;
    }
}

TEST(HistoryTimeNow, TakesTheOffsetFromTheClocksLocalAndUtcTimesToTheMinute) {
    struct Case {
        double utc_lag_seconds;  // local − UTC as the two readings give it
        int offset_minutes;
    };
    // The lag is rounded to the nearest minute, since the two readings may not be taken at the
    // same moment: 9 h less 29 s is 539.5 minutes and still gives 540, where truncating would give
    // 539. Lags of 40 h are held to 18 h either way.
    const Case cases[] = {{9 * 3600.0, 540}, {9 * 3600.0 + 0.8, 540}, {9 * 3600.0 - 29.0, 540}, {-(3 * 3600.0 + 1800.0), -210},
                          {0.0, 0},          {40 * 3600.0, 18 * 60}, {-40 * 3600.0, -18 * 60}};
    // The fraction .75 tells dropping from rounding: the expected second is 5, not 6.
    const LocalDateTime local = LocalDateTime::from_parts(Date{2026, 12, 16}, 21, 30, 5.75);
    for (const Case& c : cases) {
        testing::FakeClock clock(local);
        // Sets the UTC side to the local reading in seconds less the lag, so the difference
        // between the two is the case's value.
        clock.set_unix_seconds(static_cast<double>(local.micros()) / 1e6 - c.utc_lag_seconds);
        const HistoryTime now = history_time_now(clock);
        EXPECT_EQ(now.offset_minutes, c.offset_minutes) << c.utc_lag_seconds;
        EXPECT_EQ(now.local, LocalDateTime::from_parts(Date{2026, 12, 16}, 21, 30, 5)) << "whole seconds";
    }
}

TEST(HistoryActionType, OnlyTheThreeActionTypesHaveAnAction) {
    EXPECT_EQ(history_action_from_type("lock"), HistoryAction::lock);
    EXPECT_EQ(history_action_from_type("sleep"), HistoryAction::sleep);
    EXPECT_EQ(history_action_from_type("shutdown"), HistoryAction::shutdown);
    // Matching is case-sensitive, and an unknown type yields no value instead of a default action.
    EXPECT_FALSE(history_action_from_type("Lock"));
    EXPECT_FALSE(history_action_from_type(""));
    EXPECT_EQ(history_action_type(HistoryAction::shutdown), "shutdown");
}

}  // namespace
}  // namespace kairon
