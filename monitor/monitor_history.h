// The monitor's part of the activity history: its start with the gap decision, its sign of life
// at every check, the settings file's changes made outside the manager, and the events of its
// countdown. Nothing here stands in the way of the enforcement: a failed write prints one
// diagnostic line and the monitor goes on.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "history_event.h"
#include "history_file.h"
#include "monitor_gap.h"
#include "ports.h"
#include "settings_change_watch.h"

namespace kairon {

struct MonitorHistoryServices {
    const Clock& clock;
    Console& console;
    HistoryStorage& storage;
    const SystemUptime& uptime;
};

class MonitorHistory {
public:
    // `folder`: the configuration directory.
    MonitorHistory(std::filesystem::path folder, const MonitorHistoryServices& services);
    MonitorHistory(const MonitorHistory&) = delete;
    MonitorHistory& operator=(const MonitorHistory&) = delete;

    // After the single-instance check, before the settings are read: the gap when there was one,
    // monitor_started, and the first sign of life.
    void record_start();
    // At every rule check: the sign of life when it is due, and the decision about a settings
    // content that has waited long enough.
    void check();
    // At every tick of a countdown, during which no rule check runs: the sign of life when due.
    void refresh_alive() { alive_.refresh(); }
    // The bytes of Kairon.json, each time the monitor has read a new content.
    void settings_read(std::string_view bytes);
    // monitor_stopped: recorded once, whichever way the monitor ends first.
    void record_stop(StopReason reason);
    void record(const HistoryEvent& event);

private:
    void decide_settings_change();

    std::filesystem::path folder_;
    MonitorHistoryServices services_;
    HistoryWriter writer_;
    MonitorAlive alive_;
    std::optional<SettingsChangeWatch> watch_;
    bool stopped_ = false;
};

}  // namespace kairon
