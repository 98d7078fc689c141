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
    try {
        const HistoryReadResult history =
            record_monitor_start(folder_, writer_, alive_, services_.clock, services_.uptime, services_.storage);
        watch_.emplace(services_.clock, last_recorded_settings_hash(history.entries));
    } catch (const std::exception& error) {
        services_.console.print_line(std::string("Could not record the start in the history: ") + error.what());
        watch_.emplace(services_.clock, std::nullopt);
    }
}

void MonitorHistory::check() {
    alive_.refresh();
    if (watch_ && watch_->ready_to_decide()) decide_settings_change();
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
    if (std::exchange(stopped_, true)) return;
    record(history::MonitorStopped{reason});
}

void MonitorHistory::record(const HistoryEvent& event) { writer_.append(event); }

}  // namespace kairon
