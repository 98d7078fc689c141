/*
 * Keeps a time file that shows the monitor was alive, and at its next start works out whether it
 * was missing while the system ran. record_monitor_start reads the history and that file, passes
 * both with the clock and the system's times to decide_monitor_gap, and appends the resulting gap,
 * if any, ahead of the start line. The decision depends on its arguments alone and touches neither
 * file nor clock. MonitorAlive::refresh must come after record_monitor_start, or the old time
 * would be overwritten before it is read.
 */
#include "monitor_gap.h"

#include <cmath>
#include <utility>
#include <variant>

#include "text.h"

namespace kairon {
namespace {

// The newest line that tells how the monitor's previous run went.
const HistoryEntry* last_life_line(const std::vector<HistoryEntry>& newest_first) {
    for (const HistoryEntry& entry : newest_first) {
        if (std::holds_alternative<history::MonitorStarted>(entry.event) ||
            std::holds_alternative<history::MonitorStopped>(entry.event) ||
            std::holds_alternative<history::HistoryCleared>(entry.event)) {
            return &entry;
        }
    }
    // Null is no bar to a gap: decide_monitor_gap then goes on to compare the times, as it does
    // after a MonitorStarted.
    return nullptr;
}

// The events that only a running monitor writes.
bool written_by_monitor(const HistoryEvent& event) {
    using namespace history;
    // This event type counts only by its place; a refusal at any other place is no sign that the
    // monitor was running.
    if (const auto* refused = std::get_if<PasswordRefused>(&event)) {
        return refused->where == PasswordPlace::extend || refused->where == PasswordPlace::unlock;
    }
    return std::holds_alternative<MonitorStarted>(event) || std::holds_alternative<MonitorStopped>(event) ||
           std::holds_alternative<MonitorGap>(event) || std::holds_alternative<CountdownStarted>(event) ||
           std::holds_alternative<ActionTaken>(event) || std::holds_alternative<Extended>(event) ||
           std::holds_alternative<Unlocked>(event) || std::holds_alternative<TimeSkip>(event) ||
           std::holds_alternative<SettingsChangedOutside>(event) || std::holds_alternative<AliveUnwritable>(event);
}

// The time of the monitor's newest line that is not after now.
std::optional<HistoryTime> newest_monitor_line(const std::vector<HistoryEntry>& newest_first, std::int64_t now) {
    for (const HistoryEntry& entry : newest_first) {
        // A line dated after now, as a clock set back leaves it, is skipped instead of ending the
        // search, so an older line can still serve.
        if (written_by_monitor(entry.event) && entry.time.unix_seconds() <= now) return entry.time;
    }
    return std::nullopt;
}

bool is_stop(const HistoryEntry& entry, std::optional<StopReason> reason = std::nullopt) {
    const auto* stopped = std::get_if<history::MonitorStopped>(&entry.event);
    return stopped && (!reason || stopped->reason == *reason);
}

// UTC seconds as a time of the history, in the offset of `like`.
HistoryTime history_time_at(std::int64_t unix_seconds, const HistoryTime& like) {
    // The instant stays the same and only its wall-clock form shifts: 0 with an offset of 540
    // minutes becomes 32400 local seconds, 09:00 on 1970-01-01.
    const std::int64_t local_seconds = unix_seconds + static_cast<std::int64_t>(like.offset_minutes) * 60;
    return HistoryTime{LocalDateTime::from_micros(local_seconds * 1'000'000), like.offset_minutes};
}

}  // namespace

MonitorAlive::MonitorAlive(std::filesystem::path folder, const Clock& clock, HistoryStorage& storage)
    : folder_(std::move(folder)), clock_(clock), storage_(storage) {}

bool MonitorAlive::due() const {
    return !last_attempt_ || std::fabs(clock_.unix_seconds() - *last_attempt_) >= MONITOR_ALIVE_INTERVAL_SECONDS;
}

AliveRefresh MonitorAlive::refresh() {
    if (!due()) return AliveRefresh::not_due;
    // Noted before the write, so that an error or an exception also counts as the attempt and a
    // failing disk is not tried again at every call.
    last_attempt_ = clock_.unix_seconds();
    try {
        const ErrorText error = storage_.write_in_place(path(), format_history_time(history_time_now(clock_)));
        return error ? AliveRefresh::failed : AliveRefresh::written;
    } catch (const std::exception&) {
        return AliveRefresh::failed;
    }
}

std::optional<HistoryTime> read_monitor_alive(const std::filesystem::path& folder, HistoryStorage& storage) {
    try {
        // A valid file is 25 bytes; a larger one is not one.
        const Expected<FileTail> tail = storage.read_tail(folder / MONITOR_ALIVE_FILE, 256);
        if (!tail || !tail->exists || tail->size > 256) return std::nullopt;
        return parse_history_time(strip_white_space(tail->bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<history::MonitorGap> decide_monitor_gap(const std::vector<HistoryEntry>& newest_first,
                                                      const std::optional<HistoryTime>& alive, const HistoryTime& now,
                                                      const SystemSince& system) {
    const std::int64_t now_seconds = now.unix_seconds();
    const HistoryEntry* life = last_life_line(newest_first);
    if (life && is_stop(*life) && !is_stop(*life, StopReason::close)) return std::nullopt;

    const bool alive_usable = alive && alive->unix_seconds() <= now_seconds;
    std::optional<HistoryTime> last_sign = alive_usable ? alive : std::nullopt;
    const std::optional<HistoryTime> newest_line = newest_monitor_line(newest_first, now_seconds);
    // On a tie the alive time stays; a history line replaces it only when strictly newer.
    if (newest_line && (!last_sign || newest_line->unix_seconds() > last_sign->unix_seconds())) last_sign = newest_line;
    if (!last_sign) return std::nullopt;
    const std::int64_t from = last_sign->unix_seconds();
    // The clearing is not itself a sign of life, as written_by_monitor leaves it out. Cleared at
    // 1000 with a last sign at 1000 gives no gap; a sign at 1060 goes on.
    if (life && std::holds_alternative<history::HistoryCleared>(life->event) && from <= life->time.unix_seconds()) {
        return std::nullopt;
    }
    // True only when the stop line itself is the last sign; a later alive time moves the beginning
    // away from the close.
    const bool from_close = life && is_stop(*life, StopReason::close) && *last_sign == life->time;
    const bool estimated = !alive_usable && !from_close;

    const std::optional<std::int64_t> shutdown = system.last_shutdown_unix_seconds;
    // Both bounds are strict. With a sign at 1000, a shutdown at 1500 and now 2000, the gap runs
    // from 1000 to 1500.
    if (shutdown && *shutdown > from && *shutdown < now_seconds) {
        return history::MonitorGap{*last_sign, history_time_at(*shutdown, now), estimated};
    }
    // With now 10000 and a sign at 1000, an uptime of 9500 puts the boot at 500, so the gap runs
    // to now; an uptime of 600 puts it at 9400, so there is none. A boot equal to the sign gives
    // none either.
    const double boot = static_cast<double>(now_seconds) - system.uptime_seconds;
    if (!(boot < static_cast<double>(from))) return std::nullopt;
    return history::MonitorGap{*last_sign, now, estimated};
}

HistoryReadResult record_monitor_start(const std::filesystem::path& folder, HistoryWriter& writer, const Clock& clock,
                                       const SystemTimes& system, HistoryStorage& storage) {
    // Read before anything is appended: otherwise this start's own MonitorStarted would be the
    // newest life line and hide how the previous run ended.
    HistoryReadResult history = read_history(folder, storage);
    const std::optional<HistoryTime> last_alive = read_monitor_alive(folder, storage);
    const SystemSince since{system.uptime_seconds(), system.last_shutdown_unix_seconds()};
    if (const auto gap = decide_monitor_gap(history.entries, last_alive, history_time_now(clock), since)) {
        writer.append(*gap);
    }
    writer.append(history::MonitorStarted{});
    return history;
}

}  // namespace kairon
