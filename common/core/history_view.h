// What the manager's history tab shows of the history: each event's text and colour, the date
// headers, the summary of the last seven days, the notes under the list, and the CSV export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history_event.h"
#include "local_time.h"

namespace kairon {

enum class HistoryLineStyle { normal, warning, error };

// The event's text, as the tab and the export show it. The times of a gap read "12/16 21:30" (month
// and day, zero-filled), with the year in front of both when they lie in different years
// ("2026/12/31 23:50〜2027/01/01 08:00"). Control characters of an action's error become spaces.
std::string history_event_text(const HistoryEvent& event);
// Gaps, changes of the settings outside Kairon, refused passwords, close requests, an alive file
// that cannot be written and failed test actions in the error colour, extensions in the warning
// colour.
HistoryLineStyle history_event_style(const HistoryEvent& event);

// How long before the manager's unlocked_manager line the monitor's unlocked line may lie: the
// monitor hands off at once. It writes its line only once the manager is started, so a line a
// few seconds after the manager's counts too.
inline constexpr std::int64_t UNLOCK_HAND_OFF_SECONDS = 120;
inline constexpr std::int64_t UNLOCK_LINE_LATE_SECONDS = 30;

// The text and colour of the entry at `index`, which may depend on the entries around it: an
// unlocked_manager line that no unlocked line of the monitor explains reads
// "解除なしでKaironが解除モードで起動されました", in the error colour.
struct HistoryLineText {
    std::string text;
    HistoryLineStyle style = HistoryLineStyle::normal;
};
HistoryLineText history_line_text(const std::vector<HistoryEntry>& newest_first, std::size_t index);

// "2026/12/16（水）"
std::string history_date_header(const Date& date);
// "21:30", the local time as the line recorded it.
std::string history_clock_text(const HistoryTime& time);

// One row of the tab's list: a date header above the events of that day, or an event.
struct HistoryRow {
    bool is_header = false;
    std::string time;  // empty for a header
    std::string text;
    HistoryLineStyle style = HistoryLineStyle::normal;
};
// The rows for the entries newest first, with the texts of history_line_text: a header wherever
// the local date of the next entry differs from the one above it (a clock set back can bring a
// date twice).
std::vector<HistoryRow> history_rows(const std::vector<HistoryEntry>& newest_first);

// The last seven days: the events recorded at or after now − 7 × 24 hours (by their UTC time, so
// that a change of time zone does not move the border). Events with a later time than now (a
// clock set back since) are counted too: they were recorded, and a clock set back must not hide
// them.
struct HistorySummary {
    int limits_reached = 0;  // countdown_started
    int extensions = 0;
    std::int64_t extended_minutes = 0;
    int refused_passwords = 0;
    int gaps = 0;
    std::int64_t gap_minutes = 0;  // the spans' sum, rounded down to the minute
    int outside_changes = 0;
    // The protected mode's: monitors ended otherwise than by the unlock (monitor_ended), shown
    // only for a history that the guard keeps (one with a guard_started line, of any age).
    int forced_ends = 0;
    int clock_changes = 0;  // time_zone_changed and clock_changed, likewise the guard's
    bool guarded = false;
};
HistorySummary summarize_history(const std::vector<HistoryEntry>& entries, std::int64_t now_unix_seconds);

struct HistorySummaryLine {
    std::string text;
    bool error = false;  // shown in the error colour
};
// "制限時間到達：{n}回", "延長：{n}回（合計{m}分）", "パスワードの誤り：{n}回",
// "監視が止まっていた時間：{n}回（合計{h}時間{m}分）" and "Kairon以外での設定変更：{n}回", the last
// two in the error colour when n > 0; for the guard's history also "監視の強制終了：{n}回" and
// "時刻・タイムゾーンの変更：{n}回", each in the error colour when n > 0.
std::vector<HistorySummaryLine> history_summary_lines(const HistorySummary& summary);

// "履歴は 2026/12/01 から記録されています。" with the date of the oldest event read; nothing when
// no event was read.
std::optional<std::string> history_since_text(const std::optional<HistoryTime>& oldest);
// "最新の記録：2026/12/16 21:30" with the local time of the newest line read (the last in the
// files' order); nothing when no event was read.
std::optional<std::string> history_newest_text(const std::optional<HistoryTime>& newest);
// Above the summary, in the error colour, when the history cannot be appended to.
inline constexpr const char* HISTORY_UNWRITABLE_TEXT = "⚠ 履歴ファイルに書き込めません。記録が欠けている可能性があります。";
// "読み込めなかった行：{n}行", nothing when n is 0.
std::optional<std::string> unreadable_lines_text(std::size_t count);

// The export's file content: UTF-8 with a byte-order mark, CR LF, the header "日時,内容", then one
// row per entry, newest first: the local date and time ("2026/12/16 21:30:05") and the text,
// quoted where CSV requires it.
std::string history_csv(const std::vector<HistoryEntry>& newest_first);

}  // namespace kairon
