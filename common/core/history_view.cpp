/*
 * Turns history entries into the Japanese text that people read: rows under date headers, a CSV
 * export and a summary of the last seven days. Rows and CSV both take their wording from
 * history_line_text(), so the two agree. It passes on the text and style of the event alone,
 * except for a manager started in the unlock mode, which is judged by the entries around it. The
 * functions that take newest_first depend on that order and on the list being complete. Dates and
 * clock times are shown in the local time that each entry recorded.
 */
#include "history_view.h"

#include <array>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "restriction_actions.h"
#include "sha256.h"

namespace kairon {
namespace {

// 9 and 5 with ':' give "09:05". snprintf cuts the text at the buffer's size, so a number out of
// range cannot write past it.
std::string zero_filled_pair(int first, int second, char separator) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%c%02d", first, separator, second);
    return text;
}

std::string date_text(const Date& date) {
    char text[24];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
    return text;
}

// 1290 minutes give 1290 / 60 = 21 and 1290 % 60 = 30, so "21:30".
std::string clock_of_day(int minutes_of_day) { return zero_filled_pair(minutes_of_day / 60, minutes_of_day % 60, ':'); }

// A gap's end as its line shows it: "12/16 21:30", or with the year in front.
std::string gap_moment_text(const HistoryTime& time, bool with_year) {
    const Date date = time.local.date();
    std::string text = with_year ? date_text(date) : zero_filled_pair(date.month, date.day, '/');
    text += ' ';
    text += history_clock_text(time);
    return text;
}

// Line breaks and tabs in the system's message become spaces, so that the text stays on one line.
std::string without_control_characters(std::string text) {
    for (char& c : text) {
        // Without the cast, the bytes of Japanese UTF-8 text would be negative where char is
        // signed, count as less than 0x20 and be blanked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return text;
}

std::string action_text(const history::ActionTaken& taken) {
    const std::string word = action_word(std::string(history_action_type(taken.action)));
    if (taken.ok) return word + "しました";
    return word + "に失敗しました: " + without_control_characters(taken.error);
}

std::string password_refused_text(PasswordPlace where) {
    // Indexed by the value of PasswordPlace, so the words must stand in the order of the enum:
    // extend, unlock, manager, change. A new place needs its word here, or the index runs past the
    // array.
    static constexpr std::array<const char*, 4> places = {"延長", "解除", "Kairon起動", "パスワード変更"};
    return std::string("パスワードが違います（") + places[static_cast<std::size_t>(where)] + "）";
}

std::string gap_text(const history::MonitorGap& gap) {
    // The year is shown at both ends when they lie in different years: "2025/12/31
    // 23:50〜2026/01/01 08:00", but "12/16 21:30〜12/16 22:05" within one year.
    const bool with_year = gap.from.local.date().year != gap.to.local.date().year;
    // An estimated start is the monitor's newest line: the gap began then or earlier.
    return "監視が動いていませんでした（" + gap_moment_text(gap.from, with_year) + (gap.estimated ? "頃" : "") + "〜" +
           gap_moment_text(gap.to, with_year) + "）";
}

std::string stop_text(StopReason reason) {
    switch (reason) {
        case StopReason::unlock: return "監視を終了しました（解除）";
        case StopReason::exit: return "更新のため監視を終了しました";
        case StopReason::close: return "監視が終了されました（終了要求）";
        // Leaves the switch for the return below it, which also gives the function a value on the
        // path after the switch.
        case StopReason::session_end: break;
    }
    return "監視を終了しました（Windowsの終了）";
}

std::string monitor_ended_text(MonitorEnd how) {
    // In the order of MonitorEnd: unlock, close, killed, unresponsive. As with the places of a
    // refused password, the enum and this array must change together.
    static constexpr std::array<const char*, 4> ways = {"解除", "終了要求", "強制終了", "応答なし"};
    return std::string("監視が終了されました（") + ways[static_cast<std::size_t>(how)] + "）";
}

// The action's line ("PCをロックしました" …) after the reason.
std::string action_by_guard_text(const history::ActionByGuard& taken) {
    const std::string word = action_word(std::string(history_action_type(taken.action)));
    return "監視が止められたため、保護サービスが" + word + (taken.ok ? "しました" : "に失敗しました");
}

std::string test_countdown_text(const history::TestCountdown& test) {
    const std::string word = action_word(std::string(history_action_type(test.action)));
    return "テストカウントダウンで" + word + (test.ok ? "を実行しました" : "に失敗しました");
}

// The file's content was deleted: the monitor records the hash of nothing.
bool is_deletion(const history::SettingsChangedOutside& change) {
    // Computed at the first call and kept for the later ones.
    static const Sha256Digest nothing = sha256(std::string_view{});
    return change.sha256 == nothing;
}

// Whether an unlocked line of the monitor lies within UNLOCK_HAND_OFF_SECONDS before the entry
// at `index`, or within UNLOCK_LINE_LATE_SECONDS after it. Lines are in the files' order, which
// is the order of their times unless the clock was set meanwhile; the search stops at the first
// line beyond the span, and after a few lines either way.
bool unlock_explains(const std::vector<HistoryEntry>& newest_first, std::size_t index) {
    constexpr std::size_t most_lines = 16;
    // Compared in UTC seconds, so a change of time zone between two lines does not alter the
    // distance between them.
    const std::int64_t at = newest_first[index].time.unix_seconds();
    const auto is_unlock = [&](std::size_t other) {
        return std::holds_alternative<history::Unlocked>(newest_first[other].event);
    };
    // Older entries have higher indexes. At most the 16 entries after `index` are looked at.
    for (std::size_t older = index + 1; older < newest_first.size() && older <= index + most_lines; ++older) {
        const std::int64_t before = at - newest_first[older].time.unix_seconds();
        if (before > UNLOCK_HAND_OFF_SECONDS) break;
        // An older line can carry a later time when the clock was set back between them. It then
        // gives a negative distance, which neither counts as an explanation nor ends the search.
        if (before >= 0 && is_unlock(older)) return true;
    }
    // Looks at entry newer - 1, so from index 20 it goes through entries 19 down to 4, again 16 of
    // them. The limit is written as a sum because index - most_lines would wrap around for an
    // index below 16.
    for (std::size_t newer = index; newer > 0 && newer + most_lines > index; --newer) {
        const std::int64_t after = newest_first[newer - 1].time.unix_seconds() - at;
        if (after > UNLOCK_LINE_LATE_SECONDS) break;
        if (after >= 0 && is_unlock(newer - 1)) return true;
    }
    return false;
}

// A field with a comma, a quote or a line break is put in quotes and its own quotes are doubled: a
// "b", c becomes "a ""b"", c". Other text is returned unchanged.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::int64_t gap_seconds(const history::MonitorGap& gap) {
    const std::int64_t span = gap.to.unix_seconds() - gap.from.unix_seconds();
    // A gap whose end lies before its start, as after a clock set back, counts as 0; a negative
    // span would eat into the other gaps' total.
    return span > 0 ? span : 0;
}

}  // namespace

// The final else stands for SafeModeStart and takes whatever type the branches above do not name.
// A new event therefore compiles without a branch of its own but shows the Safe Mode text until
// one is added.
std::string history_event_text(const HistoryEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            using namespace history;
            // The branches must be `if constexpr`: the lambda is instantiated once for each event
            // type, and a field such as e.reason exists in just some of them.
            if constexpr (std::is_same_v<T, MonitorStarted>) return "監視を開始しました";
            else if constexpr (std::is_same_v<T, MonitorStopped>) return stop_text(e.reason);
            else if constexpr (std::is_same_v<T, MonitorGap>) return gap_text(e);
            else if constexpr (std::is_same_v<T, CountdownStarted>)
                return "制限時間に達しました（" + clock_of_day(e.start_minutes) + "〜" + clock_of_day(e.end_minutes) + "）";
            else if constexpr (std::is_same_v<T, ActionTaken>) return action_text(e);
            else if constexpr (std::is_same_v<T, Extended>) return std::to_string(e.minutes) + "分延長しました";
            else if constexpr (std::is_same_v<T, PasswordRefused>) return password_refused_text(e.where);
            else if constexpr (std::is_same_v<T, Unlocked>) return "解除してKaironを起動しました";
            else if constexpr (std::is_same_v<T, TimeSkip>) return "時刻の飛びを検出しました（" + std::to_string(e.seconds) + "秒）";
            else if constexpr (std::is_same_v<T, SettingsSaved>)
                return "設定を保存しました（有効ルール" + std::to_string(e.enabled_rules) + "件）";
            else if constexpr (std::is_same_v<T, SettingsChangedOutside>)
                return is_deletion(e) ? "設定ファイルがKairon以外で削除されました" : "設定ファイルがKairon以外で変更されました";
            else if constexpr (std::is_same_v<T, PasswordSet>) return "パスワードを設定しました";
            else if constexpr (std::is_same_v<T, PasswordChanged>) return "パスワードを変更しました";
            else if constexpr (std::is_same_v<T, PasswordRemoved>) return "パスワード保護を解除しました";
            else if constexpr (std::is_same_v<T, EmergencyStart>) return "緊急回避モードで起動しました";
            else if constexpr (std::is_same_v<T, HolidayUpdated>) return "祝日ファイルを更新しました（" + std::to_string(e.days) + "日分）";
            else if constexpr (std::is_same_v<T, TestCountdown>) return test_countdown_text(e);
            else if constexpr (std::is_same_v<T, HistoryCleared>) return "履歴を消去しました";
            else if constexpr (std::is_same_v<T, AliveUnwritable>) return "監視の記録ファイルに書き込めません";
            else if constexpr (std::is_same_v<T, UnlockedManager>) return "解除モードでKaironを起動しました";
            else if constexpr (std::is_same_v<T, GuardStarted>) return "保護サービスを開始しました";
            else if constexpr (std::is_same_v<T, GuardStopped>) return "保護サービスが停止しました";
            else if constexpr (std::is_same_v<T, MonitorEnded>) return monitor_ended_text(e.how);
            else if constexpr (std::is_same_v<T, ActionByGuard>) return action_by_guard_text(e);
            else if constexpr (std::is_same_v<T, TimeZoneChanged>) return "タイムゾーンが変更されました（" + e.from + "→" + e.to + "）";
            else if constexpr (std::is_same_v<T, ClockChanged>) return "時計が変更されました（" + std::to_string(e.seconds) + "秒）";
            else return "セーフモードで起動されました";
        },
        event);
}

// get_if gives null for an event of another type, so each pointer is tested before its field is
// read. An event type not named here gets the normal style.
HistoryLineStyle history_event_style(const HistoryEvent& event) {
    const auto* stopped = std::get_if<history::MonitorStopped>(&event);
    const auto* test = std::get_if<history::TestCountdown>(&event);
    const auto* ended = std::get_if<history::MonitorEnded>(&event);
    if (std::holds_alternative<history::MonitorGap>(event) || std::holds_alternative<history::SettingsChangedOutside>(event) ||
        std::holds_alternative<history::PasswordRefused>(event) || std::holds_alternative<history::AliveUnwritable>(event) ||
        (stopped && stopped->reason == StopReason::close) || (test && !test->ok) ||
        (ended && ended->how != MonitorEnd::unlock) || std::holds_alternative<history::ActionByGuard>(event) ||
        std::holds_alternative<history::TimeZoneChanged>(event) || std::holds_alternative<history::ClockChanged>(event) ||
        std::holds_alternative<history::SafeModeStart>(event)) {
        return HistoryLineStyle::error;
    }
    if (std::holds_alternative<history::Extended>(event)) return HistoryLineStyle::warning;
    return HistoryLineStyle::normal;
}

std::string history_date_header(const Date& date) {
    // Begins with Sunday, so weekday() has to count from 0 for Sunday. 2026/12/16, a Wednesday,
    // takes index 3 and gives "2026/12/16（水）".
    static constexpr std::array<const char*, 7> weekdays = {"日", "月", "火", "水", "木", "金", "土"};
    return date_text(date) + "（" + weekdays[static_cast<std::size_t>(weekday(date))] + "）";
}

std::string history_clock_text(const HistoryTime& time) { return zero_filled_pair(time.local.hour(), time.local.minute(), ':'); }

// `index` must be within the list. Pass the whole list, not a filtered one: without its Unlocked
// entries, a manager started after a proper unlock would be shown as started without one.
HistoryLineText history_line_text(const std::vector<HistoryEntry>& newest_first, std::size_t index) {
    const HistoryEvent& event = newest_first[index].event;
    if (std::holds_alternative<history::UnlockedManager>(event) && !unlock_explains(newest_first, index)) {
        return {"解除なしでKaironが解除モードで起動されました", HistoryLineStyle::error};
    }
    return {history_event_text(event), history_event_style(event)};
}

std::vector<HistoryRow> history_rows(const std::vector<HistoryEntry>& newest_first) {
    std::vector<HistoryRow> rows;
    // Room for one header per eight entries and one more: 800 entries reserve 901 rows. It is just
    // an estimate, and the vector grows when there are more dates.
    rows.reserve(newest_first.size() + newest_first.size() / 8 + 1);
    // Empty at first, which compares unequal to any date, so the first entry gets a header.
    std::optional<Date> shown_date;
    for (std::size_t index = 0; index < newest_first.size(); ++index) {
        const HistoryEntry& entry = newest_first[index];
        const Date date = entry.time.local.date();
        // Compared with the entry just before, not with all dates shown so far: if the clock was
        // set back for a while, entries of 12/17, 12/16 and 12/17 give three headers, and the same
        // date appears twice.
        if (shown_date != date) {
            rows.push_back({.is_header = true, .time = {}, .text = history_date_header(date), .style = HistoryLineStyle::normal});
            shown_date = date;
        }
        HistoryLineText line = history_line_text(newest_first, index);
        rows.push_back({.is_header = false, .time = history_clock_text(entry.time), .text = std::move(line.text), .style = line.style});
    }
    return rows;
}

HistorySummary summarize_history(const std::vector<HistoryEntry>& entries, std::int64_t now_unix_seconds) {
    constexpr std::int64_t week_seconds = 7 * 24 * 3600;
    HistorySummary summary;
    std::int64_t gap_seconds_total = 0;
    for (const HistoryEntry& entry : entries) {
        // Stands before the check of the week, so that a guard started long ago and running since
        // still counts as present.
        if (std::holds_alternative<history::GuardStarted>(entry.event)) summary.guarded = true;
        // An entry exactly 604,800 seconds old is still counted. The loop goes on instead of
        // ending here, since a clock that was set can leave newer times behind older ones.
        if (entry.time.unix_seconds() < now_unix_seconds - week_seconds) continue;
        if (std::holds_alternative<history::CountdownStarted>(entry.event)) {
            ++summary.limits_reached;
        } else if (const auto* extended = std::get_if<history::Extended>(&entry.event)) {
            ++summary.extensions;
            summary.extended_minutes += extended->minutes;
        } else if (std::holds_alternative<history::PasswordRefused>(entry.event)) {
            ++summary.refused_passwords;
        } else if (const auto* gap = std::get_if<history::MonitorGap>(&entry.event)) {
            // The week is judged by the time of the gap's line. The gap then counts with its full
            // length, even if it began before the week did.
            ++summary.gaps;
            gap_seconds_total += gap_seconds(*gap);
        } else if (std::holds_alternative<history::SettingsChangedOutside>(entry.event)) {
            ++summary.outside_changes;
        } else if (const auto* ended = std::get_if<history::MonitorEnded>(&entry.event); ended && ended->how != MonitorEnd::unlock) {
            ++summary.forced_ends;
        } else if (std::holds_alternative<history::TimeZoneChanged>(entry.event) ||
                   std::holds_alternative<history::ClockChanged>(entry.event)) {
            ++summary.clock_changes;
        }
    }
    // Divided once, after adding up: three gaps of 50 seconds make 150 seconds and so 2 minutes,
    // where dividing each one first would give 0.
    summary.gap_minutes = gap_seconds_total / 60;
    return summary;
}

std::vector<HistorySummaryLine> history_summary_lines(const HistorySummary& summary) {
    using std::to_string;
    // The flag beside each text is false for the first three counts, whatever their value, and
    // true for the others as soon as the count is above zero. Gap time is split into hours and
    // minutes: 135 minutes read "2時間15分".
    std::vector<HistorySummaryLine> lines = {
        {"制限時間到達：" + to_string(summary.limits_reached) + "回", false},
        {"延長：" + to_string(summary.extensions) + "回（合計" + to_string(summary.extended_minutes) + "分）", false},
        {"パスワードの誤り：" + to_string(summary.refused_passwords) + "回", false},
        {"監視が止まっていた時間：" + to_string(summary.gaps) + "回（合計" + to_string(summary.gap_minutes / 60) + "時間" +
             to_string(summary.gap_minutes % 60) + "分）",
         summary.gaps > 0},
        {"Kairon以外での設定変更：" + to_string(summary.outside_changes) + "回", summary.outside_changes > 0},
    };
    // Both counts come from events that the guard records. Without a guard in the history they
    // would stand at 0 and look like a finding, so the lines are left out.
    if (summary.guarded) {
        lines.push_back({"監視の強制終了：" + to_string(summary.forced_ends) + "回", summary.forced_ends > 0});
        lines.push_back({"時刻・タイムゾーンの変更：" + to_string(summary.clock_changes) + "回", summary.clock_changes > 0});
    }
    return lines;
}

std::optional<std::string> history_since_text(const std::optional<HistoryTime>& oldest) {
    // Nothing to show when the history has no readable entry.
    if (!oldest) return std::nullopt;
    return "履歴は " + date_text(oldest->local.date()) + " から記録されています。";
}

std::optional<std::string> history_newest_text(const std::optional<HistoryTime>& newest) {
    if (!newest) return std::nullopt;
    return "最新の記録：" + date_text(newest->local.date()) + " " + history_clock_text(*newest);
}

std::optional<std::string> unreadable_lines_text(std::size_t count) {
    if (count == 0) return std::nullopt;
    return "読み込めなかった行：" + std::to_string(count) + "行";
}

std::string history_csv(const std::vector<HistoryEntry>& newest_first) {
    // The first three bytes are the UTF-8 byte-order mark, by which spreadsheet programs recognise
    // the encoding. The heading may follow them directly in the literal because it does not begin
    // with a hexadecimal digit; a letter from A to F would be read as part of the last escape.
    std::string csv = "\xEF\xBB\xBF日時,内容\r\n";
    for (std::size_t index = 0; index < newest_first.size(); ++index) {
        const HistoryEntry& entry = newest_first[index];
        const LocalDateTime& local = entry.time.local;
        char seconds[8];
        // The rows on screen stop at the minute; the export adds the seconds, as in "2026/12/16
        // 21:30:05".
        std::snprintf(seconds, sizeof seconds, ":%02d", local.second());
        csv += date_text(local.date()) + " " + history_clock_text(entry.time) + seconds;
        csv += ',';
        // The text alone goes through csv_field(), since the date and time are made of digits,
        // slashes, colons and a space.
        csv += csv_field(history_line_text(newest_first, index).text);
        csv += "\r\n";
    }
    return csv;
}

}  // namespace kairon
