/*
 * Checks how history entries become what a person reads: the text and colour of a line, rows under
 * date headers, the summary of the last seven days, the notes below the list and the CSV export.
 * These functions get their entries, and the present time where they need it, as arguments, so the
 * tests build lists in memory and use neither files nor a clock. Lists are given newest first, and
 * the rows and the export keep that order. The text of a line can depend on its neighbours, which
 * is why both go by the same rule as history_line_text.
 */
#include "core/history_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sha256.h"
#include "history_support.h"

namespace kairon {
namespace {

using test::at;
using test::entry;

// An event with the text and the colour it must have when looked at alone, without the lines
// around it.
struct TextCase {
    HistoryEvent event;
    std::string text;
    HistoryLineStyle style;
};

TEST(HistoryView, EveryEventHasItsTextAndColour) {
    using namespace history;
    using enum HistoryLineStyle;
    // Several events stand here more than once because a value changes the wording. A gap leaves
    // out the year while both ends share it, and drops the seconds, so 08:05:59 shows as 08:05.
    // The third value of a gap adds "頃" to its start. Each control character in a reason becomes
    // one space, which keeps an event on one line. A settings digest of no bytes reads as a
    // deleted file, any other as a changed one.
    const std::vector<TextCase> cases = {
        {MonitorStarted{}, "監視を開始しました", normal},
        {MonitorStopped{StopReason::unlock}, "監視を終了しました（解除）", normal},
        {MonitorStopped{StopReason::exit}, "更新のため監視を終了しました", normal},
        {MonitorStopped{StopReason::close}, "監視が終了されました（終了要求）", error},
        {MonitorStopped{StopReason::session_end}, "監視を終了しました（Windowsの終了）", normal},
        {MonitorGap{at(2026, 12, 16, 8, 5, 59), at(2026, 12, 16, 21, 30, 5)}, "監視が動いていませんでした（12/16 08:05〜12/16 21:30）", error},
        {MonitorGap{at(2026, 1, 2, 23, 0), at(2026, 2, 3, 7, 9)}, "監視が動いていませんでした（01/02 23:00〜02/03 07:09）", error},
        {MonitorGap{at(2026, 12, 31, 23, 50), at(2027, 1, 1, 8, 0)},
         "監視が動いていませんでした（2026/12/31 23:50〜2027/01/01 08:00）", error},
        {MonitorGap{at(2026, 12, 16, 8, 5), at(2026, 12, 16, 21, 30), true}, "監視が動いていませんでした（12/16 08:05頃〜12/16 21:30）",
         error},
        {CountdownStarted{22 * 60, 6 * 60 + 30, 15}, "制限時間に達しました（22:00〜06:30）", normal},
        {ActionTaken{HistoryAction::lock, true, ""}, "PCをロックしました", normal},
        {ActionTaken{HistoryAction::sleep, true, ""}, "スリープしました", normal},
        {ActionTaken{HistoryAction::shutdown, true, ""}, "シャットダウンしました", normal},
        {ActionTaken{HistoryAction::shutdown, false, "拒否\r\nされました\t"}, "シャットダウンに失敗しました: 拒否  されました ", normal},
        {ActionTaken{HistoryAction::lock, false, "error 120"}, "PCをロックに失敗しました: error 120", normal},
        {Extended{10}, "10分延長しました", warning},
        {PasswordRefused{PasswordPlace::extend}, "パスワードが違います（延長）", error},
        {PasswordRefused{PasswordPlace::unlock}, "パスワードが違います（解除）", error},
        {PasswordRefused{PasswordPlace::manager}, "パスワードが違います（Kairon起動）", error},
        {PasswordRefused{PasswordPlace::change}, "パスワードが違います（パスワード変更）", error},
        {Unlocked{}, "解除してKaironを起動しました", normal},
        {TimeSkip{-3605}, "時刻の飛びを検出しました（-3605秒）", normal},
        {SettingsSaved{2, {}}, "設定を保存しました（有効ルール2件）", normal},
        {SettingsChangedOutside{}, "設定ファイルがKairon以外で変更されました", error},
        {SettingsChangedOutside{sha256(std::string_view{})}, "設定ファイルがKairon以外で削除されました", error},
        {PasswordSet{}, "パスワードを設定しました", normal},
        {PasswordChanged{}, "パスワードを変更しました", normal},
        {PasswordRemoved{}, "パスワード保護を解除しました", normal},
        {EmergencyStart{}, "緊急回避モードで起動しました", normal},
        {HolidayUpdated{1050}, "祝日ファイルを更新しました（1050日分）", normal},
        {TestCountdown{HistoryAction::sleep, true}, "テストカウントダウンでスリープを実行しました", normal},
        {TestCountdown{HistoryAction::lock, false}, "テストカウントダウンでPCをロックに失敗しました", error},
        {HistoryCleared{}, "履歴を消去しました", normal},
        {AliveUnwritable{}, "監視の記録ファイルに書き込めません", error},
        {UnlockedManager{}, "解除モードでKaironを起動しました", normal},
        {GuardStarted{}, "保護サービスを開始しました", normal},
        {GuardStopped{}, "保護サービスが停止しました", normal},
        {MonitorEnded{MonitorEnd::unlock}, "監視が終了されました（解除）", normal},
        {MonitorEnded{MonitorEnd::close}, "監視が終了されました（終了要求）", error},
        {MonitorEnded{MonitorEnd::killed}, "監視が終了されました（強制終了）", error},
        {MonitorEnded{MonitorEnd::unresponsive}, "監視が終了されました（応答なし）", error},
        {ActionByGuard{HistoryAction::sleep, true}, "監視が止められたため、保護サービスがスリープしました", error},
        {ActionByGuard{HistoryAction::lock, false}, "監視が止められたため、保護サービスがPCをロックに失敗しました", error},
        {TimeZoneChanged{"Tokyo Standard Time", "Hawaiian Standard Time"},
         "タイムゾーンが変更されました（Tokyo Standard Time→Hawaiian Standard Time）", error},
        {ClockChanged{-3600}, "時計が変更されました（-3600秒）", error},
        {ClockChanged{90}, "時計が変更されました（90秒）", error},
        {SafeModeStart{}, "セーフモードで起動されました", error},
    };
    // One flag for each alternative of the event variant, found by its index.
    std::vector<bool> seen(std::variant_size_v<HistoryEvent>, false);
    for (const TextCase& c : cases) {
        EXPECT_EQ(history_event_text(c.event), c.text);
        EXPECT_EQ(history_event_style(c.event), c.style) << c.text;
        // Marks the alternative as covered. An event type added to the variant without a case in
        // the list leaves its flag false, and the loop below names its index.
        seen[c.event.index()] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no case for event " << i;
}

TEST(HistoryView, DateHeadersNameTheWeekdayAndTimesAreHoursAndMinutes) {
    // Starts with Monday because 14 December 2026 is one; the loop runs to Sunday the 20th.
    const char* weekdays[] = {"月", "火", "水", "木", "金", "土", "日"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(history_date_header(Date{2026, 12, 14 + i}), "2026/12/" + std::to_string(14 + i) + "（" + weekdays[i] + "）");
    }
    EXPECT_EQ(history_date_header(Date{2027, 1, 3}), "2027/01/03（日）");
    // The seconds are cut off, not rounded: 21:30:59 stays 21:30.
    EXPECT_EQ(history_clock_text(at(2026, 12, 16, 21, 30, 59)), "21:30");
    // The time is shown as it was local to the event. An offset of -300 minutes does not shift it
    // to the reader's zone.
    EXPECT_EQ(history_clock_text(at(2026, 12, 16, 7, 5, 0, -300)), "07:05");
}

TEST(HistoryView, RowsPutADateHeaderAboveEachDaysEvents) {
    const std::vector<HistoryEntry> newest_first = {
        entry(at(2026, 12, 16, 21, 30), history::Extended{10}),
        entry(at(2026, 12, 16, 8, 0), history::MonitorStarted{}),
        entry(at(2026, 12, 14, 23, 59), history::PasswordRefused{PasswordPlace::unlock}),
        // The clock was set back: the 16th comes again below the 14th.
        entry(at(2026, 12, 16, 6, 0), history::Unlocked{}),
    };
    // A header is due wherever the date differs from that of the event above, not once for each
    // date. Four events on the 16th, 16th, 14th and 16th therefore give three headers, seven rows
    // in all.
    const std::vector<HistoryRow> rows = history_rows(newest_first);
    ASSERT_EQ(rows.size(), 7u);
    // Returns the text of a header, and marks that of an ordinary row, so that a row in the wrong
    // place fails the comparison and the message tells why.
    auto header = [](const HistoryRow& row) { return row.is_header ? row.text : "not a header: " + row.text; };
    EXPECT_EQ(header(rows[0]), "2026/12/16（水）");
    EXPECT_EQ(rows[1].time, "21:30");
    EXPECT_EQ(rows[1].text, "10分延長しました");
    EXPECT_EQ(rows[1].style, HistoryLineStyle::warning);
    EXPECT_EQ(rows[2].text, "監視を開始しました");
    EXPECT_EQ(header(rows[3]), "2026/12/14（月）");
    EXPECT_EQ(rows[4].time, "23:59");
    EXPECT_EQ(rows[4].style, HistoryLineStyle::error);
    EXPECT_EQ(header(rows[5]), "2026/12/16（水）");
    EXPECT_EQ(rows[6].text, "解除してKaironを起動しました");
    EXPECT_FALSE(rows[6].is_header);
    // No events give no rows, not even a header.
    EXPECT_TRUE(history_rows({}).empty());
}

TEST(HistoryView, TheSummaryCountsTheLastSevenDays) {
    // The week counted starts exactly seven days earlier, at 21:30 on 9 December, and that second
    // still belongs to it. There is no upper end, so an event later than `now` counts too.
    const HistoryTime now = at(2026, 12, 16, 21, 30);
    const std::vector<HistoryEntry> entries = {
        entry(at(2026, 12, 17, 8, 0), history::PasswordRefused{PasswordPlace::manager}),  // after now: counted
        entry(now, history::Extended{30}),
        entry(at(2026, 12, 16, 21, 0), history::CountdownStarted{21 * 60, 6 * 60, 15}),
        entry(at(2026, 12, 16, 20, 0), history::MonitorGap{at(2026, 12, 16, 18, 30, 30), at(2026, 12, 16, 20, 0, 0)}),
        // Written in another time zone: 90 minutes of gap, 10:00 UTC, within the week.
        entry(at(2026, 12, 12, 2, 0, 0, -8 * 60), history::MonitorGap{at(2026, 12, 12, 0, 30, 0, -8 * 60), at(2026, 12, 12, 2, 0, 0, -8 * 60)}),
        entry(at(2026, 12, 12, 1, 0), history::SettingsChangedOutside{}),
        entry(at(2026, 12, 10, 12, 0), history::Extended{60}),
        entry(at(2026, 12, 9, 21, 30), history::CountdownStarted{21 * 60, 6 * 60, 15}),  // exactly 7 days: counted
        entry(at(2026, 12, 9, 21, 29, 59), history::Extended{10}),                     // before: not counted
        entry(at(2026, 12, 1, 9, 0), history::MonitorGap{at(2026, 11, 30, 9, 0), at(2026, 12, 1, 9, 0)}),
        // A gap whose end lies before its start spans nothing.
        entry(at(2026, 12, 15, 9, 0), history::MonitorGap{at(2026, 12, 15, 10, 0), at(2026, 12, 15, 9, 0)}),
    };
    // The limit is compared in UTC seconds. Local times would not do, since the entries may come
    // from different time zones.
    const HistorySummary summary = summarize_history(entries, now.unix_seconds());
    EXPECT_EQ(summary.limits_reached, 2);
    // The 30 and the 60 minutes count, which makes 90. The extension at 21:29:59 on the 9th is one
    // second too old.
    EXPECT_EQ(summary.extensions, 2);
    EXPECT_EQ(summary.extended_minutes, 90);
    EXPECT_EQ(summary.refused_passwords, 1);
    // The gap that ends before it starts is counted as a gap but adds no minutes; the one from 1
    // December lies outside the week.
    EXPECT_EQ(summary.gaps, 3);
    // 5,370 and 5,400 seconds make 10,770, which is 179.5 minutes. The half minute is dropped, and
    // the line below shows 179 minutes as 2 hours and 59 minutes.
    EXPECT_EQ(summary.gap_minutes, 89 + 90) << "89 min 30 s + 90 min, rounded down";
    EXPECT_EQ(summary.outside_changes, 1);

    const std::vector<HistorySummaryLine> lines = history_summary_lines(summary);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "制限時間到達：2回");
    EXPECT_EQ(lines[1].text, "延長：2回（合計90分）");
    EXPECT_EQ(lines[2].text, "パスワードの誤り：1回");
    EXPECT_EQ(lines[3].text, "監視が止まっていた時間：3回（合計2時間59分）");
    EXPECT_EQ(lines[4].text, "Kairon以外での設定変更：1回");
    // Reached limits, extensions and refused passwords keep the plain colour even with counts
    // above zero; the two lines after them turn to the error colour.
    EXPECT_FALSE(lines[0].error || lines[1].error || lines[2].error);
    EXPECT_TRUE(lines[3].error);
    EXPECT_TRUE(lines[4].error);
}

TEST(HistoryView, AQuietWeekShowsZerosWithoutTheErrorColour) {
    const HistoryTime now = at(2026, 12, 16, 21, 30);
    // The one event would count if it were not older than seven days, so the zeros below come from
    // the limit of the week and not from an empty list.
    const std::vector<HistoryEntry> entries = {entry(at(2026, 12, 1, 9, 0), history::SettingsChangedOutside{})};
    const std::vector<HistorySummaryLine> lines = history_summary_lines(summarize_history(entries, now.unix_seconds()));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].text, "延長：0回（合計0分）");
    EXPECT_EQ(lines[3].text, "監視が止まっていた時間：0回（合計0時間0分）");
    EXPECT_EQ(lines[4].text, "Kairon以外での設定変更：0回");
    // The colour depends on the count: the lines that can show an error stay plain at zero.
    for (const HistorySummaryLine& line : lines) EXPECT_FALSE(line.error) << line.text;
}

// The guard's history counts the monitors ended otherwise than by the unlock.
TEST(HistoryView, TheGuardsHistoryCountsTheForcedEndsOfTheWeek) {
    const HistoryTime now = at(2026, 12, 16, 21, 30);
    std::vector<HistoryEntry> entries = {
        entry(at(2026, 12, 16, 21, 0), history::MonitorEnded{MonitorEnd::killed}),
        entry(at(2026, 12, 16, 20, 0), history::MonitorEnded{MonitorEnd::unlock}),
        entry(at(2026, 12, 15, 20, 0), history::MonitorEnded{MonitorEnd::unresponsive}),
        entry(at(2026, 12, 14, 20, 0), history::MonitorEnded{MonitorEnd::close}),
        entry(at(2026, 12, 1, 20, 0), history::MonitorEnded{MonitorEnd::killed}),  // before the week
    };
    EXPECT_EQ(history_summary_lines(summarize_history(entries, now.unix_seconds())).size(), 5u)
        << "no guard_started line: the per-user history, as it was";
    // GuardStarted is the sign of the guard's history and adds two lines to the summary. It works
    // although it is far older than the week that the counts cover. It goes to the end of the list
    // because that is where the oldest entry belongs.
    entries.push_back(entry(at(2026, 11, 1, 8, 0), history::GuardStarted{}));  // of any age
    const std::vector<HistorySummaryLine> lines = history_summary_lines(summarize_history(entries, now.unix_seconds()));
    ASSERT_EQ(lines.size(), 7u);
    // The killed, the unresponsive and the closed monitor make three. The one ended by the unlock
    // is left out, and so is the kill of 1 December, before the week.
    EXPECT_EQ(lines[5].text, "監視の強制終了：3回");
    EXPECT_TRUE(lines[5].error);
    EXPECT_EQ(lines[6].text, "時刻・タイムゾーンの変更：0回");
    EXPECT_FALSE(lines[6].error);
    // Removes the four events of the week, leaving the old kill and the guard's start. The two
    // extra lines must then stay, at zero and without the error colour.
    entries.erase(entries.begin(), entries.begin() + 4);
    const std::vector<HistorySummaryLine> quiet = history_summary_lines(summarize_history(entries, now.unix_seconds()));
    ASSERT_EQ(quiet.size(), 7u);
    EXPECT_EQ(quiet[5].text, "監視の強制終了：0回");
    EXPECT_FALSE(quiet[5].error);
}

// The guard's history counts the changes of the clock and of the zone within the week; Safe Mode
// is told in the list alone.
TEST(HistoryView, TheGuardsHistoryCountsTheChangesOfTheClockAndTheZone) {
    const HistoryTime now = at(2026, 12, 16, 21, 30);
    const std::vector<HistoryEntry> entries = {
        entry(at(2026, 12, 16, 21, 0), history::ClockChanged{-3600}),
        entry(at(2026, 12, 16, 20, 0), history::TimeZoneChanged{"Tokyo Standard Time", "UTC"}),
        entry(at(2026, 12, 15, 20, 0), history::SafeModeStart{}),
        entry(at(2026, 12, 1, 20, 0), history::ClockChanged{86'400}),  // before the week
        entry(at(2026, 11, 1, 8, 0), history::GuardStarted{}),
    };
    const std::vector<HistorySummaryLine> lines = history_summary_lines(summarize_history(entries, now.unix_seconds()));
    ASSERT_EQ(lines.size(), 7u);
    // The clock change of the 16th and the zone change make two. The start in Safe Mode is not
    // part of this count, and the clock change of 1 December is too old.
    EXPECT_EQ(lines[6].text, "時刻・タイムゾーンの変更：2回");
    EXPECT_TRUE(lines[6].error);
    EXPECT_EQ(lines[5].text, "監視の強制終了：0回");
}

// The manager's unlock mode is the monitor's doing only when the monitor's unlock came just before
// (or, as the monitor writes its line once the manager runs, just after).
TEST(HistoryView, AnUnlockModeThatNoUnlockExplainsIsShownInTheErrorColour) {
    using history::UnlockedManager;
    using history::Unlocked;
    // The cases place an unlock around this time. It explains the manager's start up to 120
    // seconds before, so 21:28:00 still does and 21:27:59 does not.
    const HistoryTime manager_time = at(2026, 12, 16, 21, 30, 0);
    const std::string explained = "解除モードでKaironを起動しました";
    const std::string unexplained = "解除なしでKaironが解除モードで起動されました";
    struct Case {
        const char* name;
        std::vector<HistoryEntry> newest_first;
        // The place of the manager's entry in the list. It is 1 where the monitor's line was
        // written later and so stands above it.
        std::size_t index;
        std::string text;
    };
    // The cases differ in where the unlock stands, not just in its time: it may be above the
    // manager's line, or below it with another line between. A search that looked at the next
    // entry alone would fail the case with a line between.
    const std::vector<Case> cases = {
        {"the unlock a second before", {entry(manager_time, UnlockedManager{}), entry(at(2026, 12, 16, 21, 29, 59), Unlocked{})}, 0,
         explained},
        {"the unlock two minutes before", {entry(manager_time, UnlockedManager{}), entry(at(2026, 12, 16, 21, 28, 0), Unlocked{})}, 0,
         explained},
        {"an unlock long before",
         {entry(manager_time, UnlockedManager{}), entry(at(2026, 12, 16, 21, 27, 59), Unlocked{})}, 0, unexplained},
        {"the monitor's line a moment after",
         {entry(at(2026, 12, 16, 21, 30, 1), Unlocked{}), entry(manager_time, UnlockedManager{})}, 1, explained},
        {"other lines between",
         {entry(manager_time, UnlockedManager{}), entry(at(2026, 12, 16, 21, 29, 58), history::MonitorStopped{StopReason::unlock}),
          entry(at(2026, 12, 16, 21, 29, 57), Unlocked{})},
         0, explained},
        {"no unlock at all", {entry(manager_time, UnlockedManager{}), entry(at(2026, 12, 16, 21, 0), history::MonitorStarted{})}, 0,
         unexplained},
        {"alone", {entry(manager_time, UnlockedManager{})}, 0, unexplained},
    };
    for (const Case& c : cases) {
        // Takes the whole list and an index, because the entry alone does not tell whether an
        // unlock came with it. history_event_text, which sees a single event, gives the explained
        // wording.
        const HistoryLineText line = history_line_text(c.newest_first, c.index);
        EXPECT_EQ(line.text, c.text) << c.name;
        EXPECT_EQ(line.style, c.text == explained ? HistoryLineStyle::normal : HistoryLineStyle::error) << c.name;
        const std::vector<HistoryRow> rows = history_rows(c.newest_first);
        // Adds one for the date header. This holds because the entries of each case are from the
        // same day, so there is a single header, at the top.
        EXPECT_EQ(rows.at(c.index + 1).text, c.text) << c.name << ": the rows, under their date header";
        // The comma before and the line end after make the search match a complete field, so extra
        // words in the text would fail it.
        EXPECT_NE(history_csv(c.newest_first).find("," + c.text + "\r\n"), std::string::npos) << c.name << ": the export";
    }
}

TEST(HistoryView, NotesUnderTheList) {
    EXPECT_EQ(history_since_text(at(2026, 3, 5, 9, 0)), "履歴は 2026/03/05 から記録されています。");
    // Without a time there is no note at all, rather than a note with an empty date. The other two
    // notes do the same for a missing time and for a count of zero.
    EXPECT_FALSE(history_since_text(std::nullopt));
    EXPECT_EQ(history_newest_text(at(2026, 12, 16, 7, 5, 59)), "最新の記録：2026/12/16 07:05");
    EXPECT_FALSE(history_newest_text(std::nullopt));
    EXPECT_EQ(unreadable_lines_text(11), "読み込めなかった行：11行");
    EXPECT_FALSE(unreadable_lines_text(0));
}

TEST(HistoryView, TheExportIsCsvWithAByteOrderMarkAndCrLf) {
    // The second event's reason contains a comma and quotation marks, the characters that would
    // break a CSV line if they were written as they are.
    const std::vector<HistoryEntry> entries = {
        entry(at(2026, 12, 16, 21, 30, 5), history::Extended{10}),
        entry(at(2026, 12, 16, 7, 0, 9), history::ActionTaken{HistoryAction::sleep, false, "a, \"b\""}),
    };
    // The byte order mark tells a spreadsheet program that the text is UTF-8. The field with the
    // comma is put in quotation marks and those inside it are doubled, while the plain field stays
    // bare. Unlike the rows on the screen, the times here keep their seconds.
    EXPECT_EQ(history_csv(entries),
              "\xEF\xBB\xBF"
              "日時,内容\r\n"
              "2026/12/16 21:30:05,10分延長しました\r\n"
              "2026/12/16 07:00:09,\"スリープに失敗しました: a, \"\"b\"\"\"\r\n");
    // An empty history still gives a file with the mark and the column names.
    EXPECT_EQ(history_csv({}), "\xEF\xBB\xBF日時,内容\r\n");
}

}  // namespace
}  // namespace kairon
