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
    return nullptr;
}

}  // namespace

MonitorAlive::MonitorAlive(std::filesystem::path folder, const Clock& clock, HistoryStorage& storage)
    : folder_(std::move(folder)), clock_(clock), storage_(storage) {}

bool MonitorAlive::due() const {
    return !last_attempt_ || std::fabs(clock_.unix_seconds() - *last_attempt_) >= MONITOR_ALIVE_INTERVAL_SECONDS;
}

bool MonitorAlive::refresh() {
    if (!due()) return false;
    last_attempt_ = clock_.unix_seconds();
    try {
        return !storage_.write_in_place(path(), format_history_time(history_time_now(clock_)));
    } catch (const std::exception&) {
        return false;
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
                                                      double uptime_seconds) {
    if (!alive || alive->unix_seconds() > now.unix_seconds()) return std::nullopt;
    if (const HistoryEntry* life = last_life_line(newest_first)) {
        if (std::holds_alternative<history::MonitorStopped>(life->event)) return std::nullopt;
        if (std::holds_alternative<history::HistoryCleared>(life->event) &&
            alive->unix_seconds() <= life->time.unix_seconds()) {
            return std::nullopt;
        }
    }
    const double boot = static_cast<double>(now.unix_seconds()) - uptime_seconds;
    if (!(boot < static_cast<double>(alive->unix_seconds()))) return std::nullopt;
    return history::MonitorGap{*alive, now};
}

HistoryReadResult record_monitor_start(const std::filesystem::path& folder, HistoryWriter& writer, MonitorAlive& alive,
                                       const Clock& clock, const SystemUptime& uptime, HistoryStorage& storage) {
    HistoryReadResult history = read_history(folder, storage);
    const std::optional<HistoryTime> last_alive = read_monitor_alive(folder, storage);
    if (const auto gap = decide_monitor_gap(history.entries, last_alive, history_time_now(clock), uptime.uptime_seconds())) {
        writer.append(*gap);
    }
    writer.append(history::MonitorStarted{});
    alive.refresh();
    return history;
}

}  // namespace kairon
