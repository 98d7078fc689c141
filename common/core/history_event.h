// The activity history's events and the line in which each one is kept: one JSON object per line,
// "time" first, then "event", then the event's own fields. Nothing typed by anyone is ever part
// of an event: the only hash is that of the settings file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "local_time.h"
#include "ports.h"
#include "sha256.h"

namespace kairon {

// A moment as the history keeps it: the local wall-clock time to the second, and how far the
// local clock was ahead of UTC then, so that lines from either side of a change of time zone or
// summer time still order and subtract as they happened.
struct HistoryTime {
    LocalDateTime local;     // whole seconds
    int offset_minutes = 0;  // local time − UTC

    std::int64_t unix_seconds() const;
    friend bool operator==(const HistoryTime&, const HistoryTime&) = default;
};

// The clock's local time, with the offset derived from its UTC time and rounded to the minute.
// An offset beyond what any time zone has (a clock set far off between the two readings) is
// held at ±18:00, so that every line keeps a valid time.
HistoryTime history_time_now(const Clock& clock);
// "2026-12-16T21:30:05+09:00"
std::string format_history_time(const HistoryTime& time);
// Exactly the form above, with a valid date and time; nothing else is read.
std::optional<HistoryTime> parse_history_time(std::string_view text);

enum class HistoryAction { lock, sleep, shutdown };
// The action type of the settings ("lock", "sleep", "shutdown"); nothing for any other text, for
// which the monitor carries out nothing and so records nothing.
std::optional<HistoryAction> history_action_from_type(std::string_view action_type);
std::string_view history_action_type(HistoryAction action);

// Why the monitor ended: the unlock, the setup program's request before an update (`exit`), a
// close request from anyone (`close`), or the end of the Windows session (`session_end`).
enum class StopReason { unlock, exit, close, session_end };
// How the guard saw one of its monitors end: by the unlock, by a close request, without a word
// (ended by force), or ended by the guard because it stopped answering.
enum class MonitorEnd { unlock, close, killed, unresponsive };
// Where a wrong password was entered: the countdown's extension or unlock, the manager's start,
// the password change.
enum class PasswordPlace { extend, unlock, manager, change };

namespace history {

struct MonitorStarted {
    friend bool operator==(const MonitorStarted&, const MonitorStarted&) = default;
};
struct MonitorStopped {
    StopReason reason = StopReason::exit;
    friend bool operator==(const MonitorStopped&, const MonitorStopped&) = default;
};
struct MonitorGap {
    HistoryTime from;  // the monitor's last sign of life
    HistoryTime to;    // its start again
    // Its sign of life in monitor.alive was missing, unreadable or in the future: `from` is the
    // time of its newest line in the history instead, and the real gap may have begun earlier.
    bool estimated = false;
    friend bool operator==(const MonitorGap&, const MonitorGap&) = default;
};
struct CountdownStarted {
    int start_minutes = 0;  // of the day, the rule's start ("start": "HH:MM")
    int end_minutes = 0;    // of the day, the rule's end ("end": "HH:MM")
    std::int64_t seconds = 0;
    friend bool operator==(const CountdownStarted&, const CountdownStarted&) = default;
};
// The event "action": what the monitor did at zero.
struct ActionTaken {
    HistoryAction action = HistoryAction::lock;
    bool ok = true;
    std::string error;  // the system's own text, written only when not ok, cut to ACTION_ERROR_BYTES
    friend bool operator==(const ActionTaken&, const ActionTaken&) = default;
};
struct Extended {
    int minutes = 0;
    friend bool operator==(const Extended&, const Extended&) = default;
};
struct PasswordRefused {
    PasswordPlace where = PasswordPlace::extend;
    friend bool operator==(const PasswordRefused&, const PasswordRefused&) = default;
};
struct Unlocked {
    friend bool operator==(const Unlocked&, const Unlocked&) = default;
};
struct TimeSkip {
    std::int64_t seconds = 0;  // negative when the clock went back
    friend bool operator==(const TimeSkip&, const TimeSkip&) = default;
};
struct SettingsSaved {
    int enabled_rules = 0;
    Sha256Digest sha256{};  // of the bytes written to Kairon.json
    friend bool operator==(const SettingsSaved&, const SettingsSaved&) = default;
};
struct SettingsChangedOutside {
    Sha256Digest sha256{};  // of the bytes the monitor read
    friend bool operator==(const SettingsChangedOutside&, const SettingsChangedOutside&) = default;
};
struct PasswordSet {
    friend bool operator==(const PasswordSet&, const PasswordSet&) = default;
};
struct PasswordChanged {
    friend bool operator==(const PasswordChanged&, const PasswordChanged&) = default;
};
struct PasswordRemoved {
    friend bool operator==(const PasswordRemoved&, const PasswordRemoved&) = default;
};
struct EmergencyStart {
    friend bool operator==(const EmergencyStart&, const EmergencyStart&) = default;
};
struct HolidayUpdated {
    int days = 0;
    friend bool operator==(const HolidayUpdated&, const HolidayUpdated&) = default;
};
struct TestCountdown {
    HistoryAction action = HistoryAction::lock;
    bool ok = true;
    friend bool operator==(const TestCountdown&, const TestCountdown&) = default;
};
struct HistoryCleared {
    friend bool operator==(const HistoryCleared&, const HistoryCleared&) = default;
};
// The monitor could not write monitor.alive: recorded once per run, since without it a gap after
// the monitor's end can only be told from its history lines.
struct AliveUnwritable {
    friend bool operator==(const AliveUnwritable&, const AliveUnwritable&) = default;
};
// The manager started in the unlock mode with a token it accepted.
struct UnlockedManager {
    friend bool operator==(const UnlockedManager&, const UnlockedManager&) = default;
};
// The guard service of the protected mode.
struct GuardStarted {
    friend bool operator==(const GuardStarted&, const GuardStarted&) = default;
};
struct GuardStopped {
    friend bool operator==(const GuardStopped&, const GuardStopped&) = default;
};
struct MonitorEnded {
    MonitorEnd how = MonitorEnd::killed;
    friend bool operator==(const MonitorEnded&, const MonitorEnded&) = default;
};
// The guard took the action at a countdown's end, since its monitor did not say that it had.
struct ActionByGuard {
    HistoryAction action = HistoryAction::lock;
    bool ok = true;
    friend bool operator==(const ActionByGuard&, const ActionByGuard&) = default;
};

// The guard saw the PC's time zone change since it last looked (Windows key names).
struct TimeZoneChanged {
    std::string from;
    std::string to;
    friend bool operator==(const TimeZoneChanged&, const TimeZoneChanged&) = default;
};
// The guard saw the wall clock set by this many seconds (below zero: back).
struct ClockChanged {
    std::int64_t seconds = 0;
    friend bool operator==(const ClockChanged&, const ClockChanged&) = default;
};
// The guard started with Windows in Safe Mode.
struct SafeModeStart {
    friend bool operator==(const SafeModeStart&, const SafeModeStart&) = default;
};

}  // namespace history

using HistoryEvent =
    std::variant<history::MonitorStarted, history::MonitorStopped, history::MonitorGap, history::CountdownStarted,
                 history::ActionTaken, history::Extended, history::PasswordRefused, history::Unlocked, history::TimeSkip,
                 history::SettingsSaved, history::SettingsChangedOutside, history::PasswordSet, history::PasswordChanged,
                 history::PasswordRemoved, history::EmergencyStart, history::HolidayUpdated, history::TestCountdown,
                 history::HistoryCleared, history::AliveUnwritable, history::UnlockedManager,
                 history::GuardStarted, history::GuardStopped, history::MonitorEnded, history::ActionByGuard,
                 history::TimeZoneChanged, history::ClockChanged, history::SafeModeStart>;

struct HistoryEntry {
    HistoryTime time;
    HistoryEvent event;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// An action's error text is the system's message; a longer one is cut at a character boundary so
// that a line stays short.
inline constexpr std::size_t ACTION_ERROR_BYTES = 300;
// A time zone's key name is short ("Tokyo Standard Time"); a longer one is cut likewise.
inline constexpr std::size_t TIME_ZONE_NAME_BYTES = 128;

// Lines of this size or more are not read: a real one is about 400 bytes. Such lines, and lines that do
// not begin with "{", are unreadable without being handed to the JSON reader, so that junk costs
// next to nothing.
inline constexpr std::size_t HISTORY_LINE_MAX_BYTES = 4096;

// The value of "event": "monitor_started", "action", …
std::string_view history_event_name(const HistoryEvent& event);

// The whole line, "\n" included, in UTF-8 without a byte-order mark. Counts below zero are
// written as 0, times of day modulo a day, and ill-formed UTF-8 in an error text is replaced.
std::string format_history_line(const HistoryTime& time, const HistoryEvent& event);

// One line without its "\n" (a "\r" before it is allowed): nothing when it has
// HISTORY_LINE_MAX_BYTES or more, does not begin with "{", or is not a JSON object
// with a valid "time", a known "event" and every field of that event with the type and the
// values that the writer writes. Members that no event has are ignored.
std::optional<HistoryEntry> parse_history_line(std::string_view line);

}  // namespace kairon
