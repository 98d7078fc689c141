#include "monitor_history.h"

#include <exception>
#include <utility>

namespace kairon {

MonitorHistory::MonitorHistory(std::filesystem::path folder, const MonitorHistoryServices& services)
    : folder_(std::move(folder)),
      services_(services),
      writer_(folder_, services.clock, services.console, services.storage),
      alive_(folder_, services.clock, services.storage) {}

// The watch starts from the content that the history last accounted for, so that a monitor
// started again does not take the file as changed.
void MonitorHistory::record_start() {
    if (services_.guarded) {
        record(history::MonitorStarted{});
        try {
            watch_.emplace(services_.clock, last_recorded_settings_hash(read_history(folder_, services_.storage).entries));
        } catch (const std::exception& error) {
            services_.console.print_line(std::string("Could not read the history: ") + error.what());
            watch_.emplace(services_.clock, std::nullopt);
        }
        return;
    }
    try {
        const HistoryReadResult history =
            record_monitor_start(folder_, writer_, services_.clock, services_.system_times, services_.storage);
        watch_.emplace(services_.clock, last_recorded_settings_hash(history.entries));
    } catch (const std::exception& error) {
        services_.console.print_line(std::string("Could not record the start in the history: ") + error.what());
        watch_.emplace(services_.clock, std::nullopt);
    }
    refresh_alive();
    beat();
}

void MonitorHistory::check() {
    if (!services_.guarded) beat();
    if (stopped_ == StopReason::session_end) {
        // The session did not end after all (or the message was not the system's): the monitor
        // runs on, and a later end of it must show.
        stopped_.reset();
        record(history::MonitorStarted{});
    }
    if (!services_.guarded) refresh_alive();
    if (watch_ && watch_->ready_to_decide()) decide_settings_change();
}

void MonitorHistory::tick() {
    if (services_.guarded) return;
    beat();
    refresh_alive();
}

void MonitorHistory::beat() {
    const Beat now{history_time_now(services_.clock), services_.clock.unix_seconds(), services_.system_times.awake_seconds()};
    if (last_beat_ && now.unix_seconds - last_beat_->unix_seconds > MONITOR_STALL_SECONDS &&
        now.awake_seconds - last_beat_->awake_seconds > MONITOR_STALL_SECONDS) {
        record(history::MonitorGap{last_beat_->time, now.time});
    }
    last_beat_ = now;
}

void MonitorHistory::refresh_alive() {
    if (alive_.refresh() != AliveRefresh::failed || std::exchange(alive_unwritable_recorded_, true)) return;
    record(history::AliveUnwritable{});
}

// The history is read again only now: the manager writes Kairon.json before its settings_saved
// line, which by now is there.
void MonitorHistory::decide_settings_change() {
    try {
        const HistoryReadResult history = read_history(folder_, services_.storage);
        if (const auto outside = watch_->decide(last_recorded_settings_hash(history.entries))) writer_.append(*outside);
    } catch (const std::exception& error) {
        services_.console.print_line(std::string("Could not read the history: ") + error.what());
    }
}

void MonitorHistory::settings_read(std::string_view bytes) {
    if (watch_) watch_->settings_read(bytes);
}

void MonitorHistory::record_stop(StopReason reason) {
    if (stopped_ && (stopped_ != StopReason::session_end || reason == StopReason::session_end)) return;
    stopped_ = reason;
    record(history::MonitorStopped{reason});
}

void MonitorHistory::record(const HistoryEvent& event) { writer_.append(event); }

}  // namespace kairon
