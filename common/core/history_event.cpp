/*
 * Turns history events into JSON lines and back. format_history_line writes the time, the event's
 * name and the fields from add_fields; parse_history_line finds the name's index in EVENT_NAMES
 * and calls the reader at the same index in EVENT_READERS. The two directions must stay matched:
 * read_event looks up what add_fields writes under the same key and in the same form, and a
 * required field that is missing or malformed drops the whole line. Names, readers and the
 * variant's alternatives share one order.
 */
#include "history_event.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "json_line.h"
#include "password.h"

namespace kairon {
namespace {

using nlohmann::ordered_json;

// 18 hours, or 1080 minutes, each way. history_time_now clamps to it, so even a wildly wrong clock
// difference fits the two-digit hours of the written offset.
constexpr int MOST_OFFSET_MINUTES = 18 * 60;
constexpr int MINUTES_PER_DAY = 24 * 60;

// The names in the order of the variant's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<HistoryEvent>> EVENT_NAMES = {
    "monitor_started",  "monitor_stopped",          "monitor_gap",     "countdown_started", "action",
    "extended",         "password_refused",         "unlocked",        "time_skip",         "settings_saved",
    "settings_changed_outside", "password_set",     "password_changed", "password_removed", "emergency_start",
    "holiday_updated",  "test_countdown",           "history_cleared", "alive_unwritable", "unlocked_manager",
    "guard_started",    "guard_stopped",            "monitor_ended",   "action_by_guard",   "time_zone_changed",
    "clock_changed",    "safe_mode_start"};

// This list and the three below are indexed by the enum's numeric value, so their order must be
// that of the enumerators. A swap on one side alone would make existing lines read as another
// value.
constexpr std::array<std::string_view, 3> ACTION_TYPES = {"lock", "sleep", "shutdown"};
constexpr std::array<std::string_view, 4> STOP_REASONS = {"unlock", "exit", "close", "session_end"};
constexpr std::array<std::string_view, 4> MONITOR_ENDS = {"unlock", "close", "killed", "unresponsive"};
constexpr std::array<std::string_view, 4> PASSWORD_PLACES = {"extend", "unlock", "manager", "change"};

template <class Enum, std::size_t N>
std::string_view name_of(Enum value, const std::array<std::string_view, N>& names) {
    return names[static_cast<std::size_t>(value)];
}

template <class Enum, std::size_t N>
std::optional<Enum> enum_named(std::string_view text, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

std::optional<int> two_digits(std::string_view text, std::size_t at) {
    if (at + 2 > text.size()) return std::nullopt;
    const char high = text[at], low = text[at + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return std::nullopt;
    return (high - '0') * 10 + (low - '0');
}

std::string clock_text(int minutes_of_day) {
    // The % operator keeps the sign of a negative number, so a day is added before the second %:
    // -30 gives 1410, "23:30", and 1440, the end of a day, gives "00:00".
    const int minutes = ((minutes_of_day % MINUTES_PER_DAY) + MINUTES_PER_DAY) % MINUTES_PER_DAY;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

std::optional<int> parse_clock_text(std::string_view text) {
    // Exactly HH:MM with leading zeros: "07:05" gives 7 * 60 + 5 = 425, while "7:05" and "24:00"
    // are refused.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    const auto hour = two_digits(text, 0), minute = two_digits(text, 3);
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    return *hour * 60 + *minute;
}

// The text cut to at most `most` bytes without splitting a UTF-8 sequence.
std::string cut_at_character(std::string_view text, std::size_t most) {
    if (text.size() <= most) return std::string(text);
    // text[end] exists, because the text is longer than `most`. The loop steps back over
    // continuation bytes: "aあ" has 4 bytes, and with a limit of 3 `end` goes 3, 2, 1 to the first
    // byte of あ, which leaves "a".
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::optional<Sha256Digest> parse_digest(std::string_view hex) {
    if (hex.size() != 2 * SHA256_DIGEST_BYTES) return std::nullopt;
    // Takes lower-case digits only; -1 marks any other character. The pair "3f" becomes 3 * 16 +
    // 15 = 63.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

// Writing: the event's fields after "time" and "event".
void add_fields(ordered_json& line, const HistoryEvent& event) {
    // Fields::count refuses negative numbers, so a negative count is written as 0; otherwise the
    // line could not be read back.
    const auto count = [](auto value) { return value < 0 ? decltype(value){0} : value; };
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            // Event types without a branch here get only their time and name, and read_event
            // returns them default-made. A new event with fields needs a branch in both functions,
            // and the compiler does not ask for it.
            if constexpr (std::is_same_v<T, history::MonitorStopped>) {
                line["reason"] = name_of(e.reason, STOP_REASONS);
            } else if constexpr (std::is_same_v<T, history::MonitorGap>) {
                line["from"] = format_history_time(e.from);
                line["to"] = format_history_time(e.to);
                if (e.estimated) line["estimated"] = true;
            } else if constexpr (std::is_same_v<T, history::CountdownStarted>) {
                line["start"] = clock_text(e.start_minutes);
                line["end"] = clock_text(e.end_minutes);
                line["seconds"] = e.seconds;
            } else if constexpr (std::is_same_v<T, history::ActionTaken>) {
                line["action"] = name_of(e.action, ACTION_TYPES);
                line["ok"] = e.ok;
                // Only a failed action carries an error text, and read_action then demands the
                // key. The cut bounds what a long text adds to the line, since parse_history_line
                // refuses overlong ones.
                if (!e.ok) line["error"] = cut_at_character(e.error, ACTION_ERROR_BYTES);
            } else if constexpr (std::is_same_v<T, history::Extended>) {
                line["minutes"] = count(e.minutes);
            } else if constexpr (std::is_same_v<T, history::PasswordRefused>) {
                line["where"] = name_of(e.where, PASSWORD_PLACES);
            } else if constexpr (std::is_same_v<T, history::MonitorEnded>) {
                line["how"] = name_of(e.how, MONITOR_ENDS);
            } else if constexpr (std::is_same_v<T, history::TimeSkip> || std::is_same_v<T, history::ClockChanged>) {
                line["seconds"] = e.seconds;
            } else if constexpr (std::is_same_v<T, history::TimeZoneChanged>) {
                // zone_name refuses a name over TIME_ZONE_NAME_BYTES, so the same limit is applied
                // while writing.
                line["from"] = cut_at_character(e.from, TIME_ZONE_NAME_BYTES);
                line["to"] = cut_at_character(e.to, TIME_ZONE_NAME_BYTES);
            } else if constexpr (std::is_same_v<T, history::SettingsSaved>) {
                line["enabled_rules"] = count(e.enabled_rules);
                line["sha256"] = to_hex(e.sha256.data(), e.sha256.size());
            } else if constexpr (std::is_same_v<T, history::SettingsChangedOutside>) {
                line["sha256"] = to_hex(e.sha256.data(), e.sha256.size());
            } else if constexpr (std::is_same_v<T, history::HolidayUpdated>) {
                line["days"] = count(e.days);
            } else if constexpr (std::is_same_v<T, history::TestCountdown> || std::is_same_v<T, history::ActionByGuard>) {
                line["action"] = name_of(e.action, ACTION_TYPES);
                line["ok"] = e.ok;
            }
        },
        event);
}

// Reading: each field as the writer writes it, else nothing.
class Fields {
public:
    explicit Fields(const JsonLineObject& object) : object_(object) {}

    // Null both for a missing key and for a value of another kind. The pointer leads into the
    // parsed object, which must outlive it, so strings that go into an event are copied.
    const std::string_view* text(const char* key) const {
        const JsonScalar* value = object_.find(key);
        return value && value->kind == JsonScalar::Kind::text ? &value->text : nullptr;
    }
    std::optional<std::int64_t> integer(const char* key) const {
        const JsonScalar* value = object_.find(key);
        if (!value || value->kind != JsonScalar::Kind::integer) return std::nullopt;
        return value->integer;
    }
    std::optional<int> count(const char* key) const {
        const auto value = integer(key);
        // The range is checked before the cast, so a number too large for int gives nothing
        // instead of a changed count.
        if (!value || *value < 0 || *value > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(*value);
    }
    std::optional<bool> flag(const char* key) const {
        const JsonScalar* value = object_.find(key);
        if (!value || value->kind != JsonScalar::Kind::boolean) return std::nullopt;
        return value->boolean;
    }
    // A flag that the writer leaves out when it is false.
    std::optional<bool> optional_flag(const char* key) const {
        // A key that is present must still be a boolean: "estimated": 1 gives nothing and so
        // refuses the event.
        return object_.find(key) ? flag(key) : std::optional<bool>(false);
    }
    template <class Enum, std::size_t N>
    std::optional<Enum> choice(const char* key, const std::array<std::string_view, N>& names) const {
        const std::string_view* value = text(key);
        return value ? enum_named<Enum>(*value, names) : std::nullopt;
    }
    std::optional<HistoryTime> time(const char* key) const {
        const std::string_view* value = text(key);
        return value ? parse_history_time(*value) : std::nullopt;
    }
    std::optional<int> clock(const char* key) const {
        const std::string_view* value = text(key);
        return value ? parse_clock_text(*value) : std::nullopt;
    }
    std::optional<std::string> zone_name(const char* key) const {
        const std::string_view* value = text(key);
        if (!value || value->size() > TIME_ZONE_NAME_BYTES) return std::nullopt;
        return std::string(*value);
    }
    std::optional<Sha256Digest> digest(const char* key) const {
        const std::string_view* value = text(key);
        return value ? parse_digest(*value) : std::nullopt;
    }

private:
    const JsonLineObject& object_;
};

std::optional<HistoryEvent> read_action(const Fields& fields) {
    const auto action = fields.choice<HistoryAction>("action", ACTION_TYPES);
    const auto ok = fields.flag("ok");
    if (!action || !ok) return std::nullopt;
    history::ActionTaken taken{.action = *action, .ok = *ok, .error = {}};
    // With ok true the error stays empty and an "error" key in the line is ignored; with ok false
    // the line is refused without one.
    if (!*ok) {
        const std::string_view* error = fields.text("error");
        if (!error) return std::nullopt;
        taken.error = std::string(*error);
    }
    return taken;
}

// The event of type T made of the values read, in the order of its fields, or nothing when one
// of them is missing or of the wrong kind.
template <class T, class... Values>
std::optional<HistoryEvent> event_of(const std::optional<Values>&... values) {
    // The values fill T's fields by position, so "from" and "to" swapped in a call would still
    // compile and exchange the two times of a gap.
    if (!(values && ...)) return std::nullopt;
    return T{*values...};
}

template <class T>
std::optional<HistoryEvent> read_event(const Fields& fields) {
    using namespace history;
    if constexpr (std::is_same_v<T, MonitorStopped>) {
        return event_of<T>(fields.choice<StopReason>("reason", STOP_REASONS));
    } else if constexpr (std::is_same_v<T, PasswordRefused>) {
        return event_of<T>(fields.choice<PasswordPlace>("where", PASSWORD_PLACES));
    } else if constexpr (std::is_same_v<T, MonitorEnded>) {
        return event_of<T>(fields.choice<MonitorEnd>("how", MONITOR_ENDS));
    } else if constexpr (std::is_same_v<T, TestCountdown> || std::is_same_v<T, ActionByGuard>) {
        return event_of<T>(fields.choice<HistoryAction>("action", ACTION_TYPES), fields.flag("ok"));
    } else if constexpr (std::is_same_v<T, ActionTaken>) {
        return read_action(fields);
    } else if constexpr (std::is_same_v<T, MonitorGap>) {
        return event_of<T>(fields.time("from"), fields.time("to"), fields.optional_flag("estimated"));
    } else if constexpr (std::is_same_v<T, CountdownStarted>) {
        return event_of<T>(fields.clock("start"), fields.clock("end"), fields.integer("seconds"));
    } else if constexpr (std::is_same_v<T, TimeSkip> || std::is_same_v<T, ClockChanged>) {
        return event_of<T>(fields.integer("seconds"));
    } else if constexpr (std::is_same_v<T, TimeZoneChanged>) {
        return event_of<T>(fields.zone_name("from"), fields.zone_name("to"));
    } else if constexpr (std::is_same_v<T, Extended> || std::is_same_v<T, HolidayUpdated>) {
        return event_of<T>(fields.count(std::is_same_v<T, Extended> ? "minutes" : "days"));
    } else if constexpr (std::is_same_v<T, SettingsSaved>) {
        return event_of<T>(fields.count("enabled_rules"), fields.digest("sha256"));
    } else if constexpr (std::is_same_v<T, SettingsChangedOutside>) {
        return event_of<T>(fields.digest("sha256"));
    } else {
        return T{};
    }
}

using EventReader = std::optional<HistoryEvent> (*)(const Fields&);

template <std::size_t... I>
constexpr std::array<EventReader, sizeof...(I)> event_readers(std::index_sequence<I...>) {
    // Expands to one read_event pointer for each alternative, in index order. They share one
    // signature, which lets an index known only at run time pick the type.
    return {&read_event<std::variant_alternative_t<I, HistoryEvent>>...};
}

// Built from the variant itself, so it follows a change there; EVENT_NAMES is kept by hand and
// must be changed along with it.
constexpr auto EVENT_READERS = event_readers(std::make_index_sequence<std::variant_size_v<HistoryEvent>>{});

}  // namespace

std::int64_t HistoryTime::unix_seconds() const {
    // The offset counts minutes ahead of UTC, so it is subtracted: a local count of 32400 seconds
    // at +09:00 gives 32400 - 540 * 60 = 0.
    return local.micros() / 1'000'000 - static_cast<std::int64_t>(offset_minutes) * 60;
}

HistoryTime history_time_now(const Clock& clock) {
    const LocalDateTime now = clock.now();
    const double local_seconds = static_cast<double>(now.micros()) / 1e6;
    // The offset is derived from two clock readings taken at slightly different moments, and
    // rounding to whole minutes absorbs the gap: 32399.98 seconds apart give 539.9997, so 540,
    // which is +09:00.
    const double offset = std::round((local_seconds - clock.unix_seconds()) / 60.0);
    HistoryTime time;
    // Cuts to the whole second, as the written text has no fractions. The double % rounds down for
    // negative counts as well: -1 has the remainder 999999 and becomes -1000000.
    time.local = LocalDateTime::from_micros(now.micros() - (now.micros() % 1'000'000 + 1'000'000) % 1'000'000);
    // Casting NaN or infinity to int is undefined, so in that case the offset keeps its default.
    if (std::isfinite(offset)) {
        time.offset_minutes = static_cast<int>(std::clamp(offset, -double{MOST_OFFSET_MINUTES}, double{MOST_OFFSET_MINUTES}));
    }
    return time;
}

std::string format_history_time(const HistoryTime& time) {
    const Date date = time.local.date();
    // Sign and size are printed apart: -30 / 60 is 0 and would lose the minus, while 30 after a
    // '-' gives "-00:30".
    const int offset = std::abs(time.offset_minutes);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", date.year, date.month, date.day,
                  time.local.hour(), time.local.minute(), time.local.second(), time.offset_minutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

std::optional<HistoryTime> parse_history_time(std::string_view text) {
    // The one accepted form is like "2024-05-01T22:30:00+09:00", 25 characters. The length is
    // tested first so that the indexed characters exist; a "Z" for UTC or fractions of a second
    // are refused.
    if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || (text[19] != '+' && text[19] != '-') || text[22] != ':') {
        return std::nullopt;
    }
    const auto century = two_digits(text, 0), year = two_digits(text, 2), month = two_digits(text, 5),
               day = two_digits(text, 8), hour = two_digits(text, 11), minute = two_digits(text, 14),
               second = two_digits(text, 17), offset_hours = two_digits(text, 20), offset_minutes = two_digits(text, 23);
    if (!century || !year || !month || !day || !hour || !minute || !second || !offset_hours || !offset_minutes) {
        return std::nullopt;
    }
    // The year is read as two pairs: 20 and 24 give 20 * 100 + 24 = 2024.
    const Date date{*century * 100 + *year, *month, *day};
    if (!is_valid_date(date.year, date.month, date.day) || *hour > 23 || *minute > 59 || *second > 59 ||
        *offset_hours > 23 || *offset_minutes > 59) {
        return std::nullopt;
    }
    HistoryTime time;
    time.local = LocalDateTime::from_parts(date, *hour, *minute, *second);
    // The sign covers hours and minutes together: "-03:30" gives -(180 + 30) = -210.
    time.offset_minutes = (text[19] == '-' ? -1 : 1) * (*offset_hours * 60 + *offset_minutes);
    return time;
}

std::optional<HistoryAction> history_action_from_type(std::string_view action_type) {
    return enum_named<HistoryAction>(action_type, ACTION_TYPES);
}

std::string_view history_action_type(HistoryAction action) { return name_of(action, ACTION_TYPES); }

std::string_view history_event_name(const HistoryEvent& event) { return EVENT_NAMES[event.index()]; }

std::string format_history_line(const HistoryTime& time, const HistoryEvent& event) {
    // ordered_json keeps keys in the order they are set, so the line starts with time and event.
    ordered_json line;
    line["time"] = format_history_time(time);
    line["event"] = history_event_name(event);
    add_fields(line, event);
    // Line breaks inside strings are escaped, so the '\n' added below is the line's only one.
    // Invalid UTF-8, as an error text may hold, becomes U+FFFD instead of an exception.
    std::string text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    text += '\n';
    return text;
}

std::optional<HistoryEntry> parse_history_line(std::string_view line) {
    // Cheap checks before any JSON is read; a line of exactly HISTORY_LINE_MAX_BYTES is already
    // refused.
    if (line.size() >= HISTORY_LINE_MAX_BYTES || !line.starts_with('{')) return std::nullopt;
    const std::optional<JsonLineObject> object = JsonLineObject::read(line);
    if (!object) return std::nullopt;
    const Fields fields(*object);
    const auto time = fields.time("time");
    const std::string_view* name = fields.text("event");
    if (!time || !name) return std::nullopt;
    // An unknown name ends in nothing after the loop, just as a known name with bad fields does
    // inside it, so a caller cannot tell the two apart.
    for (std::size_t i = 0; i < EVENT_NAMES.size(); ++i) {
        if (EVENT_NAMES[i] != *name) continue;
        auto event = EVENT_READERS[i](fields);
        if (!event) return std::nullopt;
        return HistoryEntry{*time, std::move(*event)};
    }
    return std::nullopt;
}

}  // namespace kairon
