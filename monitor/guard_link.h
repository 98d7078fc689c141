// In protected mode the monitor tells the guard twice a second that it lives, from its event loop
// (a monitor whose loop stands still is one that the guard starts again), and tells it how it ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard_channel.h"
#include "history_event.h"
#include "ports.h"

namespace kairon {

inline constexpr int GUARD_BEAT_MS = 500;
inline constexpr int GUARD_BEAT_TIMEOUT_MS = 1500;
inline constexpr int GUARD_GOODBYE_TIMEOUT_MS = 500;
// The monitor's history lines wait for its next sign of life, which carries at most this many;
// at most GUARD_RECORDS_WAITING wait.
inline constexpr std::size_t GUARD_RECORDS_PER_BEAT = 8;
inline constexpr std::size_t GUARD_RECORDS_WAITING = 64;

// What the guard has the monitor show: the seconds left of the session's countdown, and its action.
struct GuardShown {
    int seconds = 0;
    std::string action_type;
    friend bool operator==(const GuardShown&, const GuardShown&) = default;
};

// The guard's reply to a sign of life: its countdown, or none; the error's text for a refusal or a
// reply that cannot be read.
Expected<std::optional<GuardShown>> read_alive_reply(std::string_view reply);

class GuardLink {
public:
    // `on_shown` runs on the event loop after each answered sign of life, with what to show.
    GuardLink(std::shared_ptr<GuardChannel> channel, Timers& timers, BackgroundTasks& tasks, Console& console,
              std::function<void(const std::optional<GuardShown>&)> on_shown = {});
    ~GuardLink();
    GuardLink(const GuardLink&) = delete;
    GuardLink& operator=(const GuardLink&) = delete;

    // The first sign of life at once, then one every GUARD_BEAT_MS.
    void start();
    // A history line for the guard, sent with the next sign of life (or the goodbye): no request
    // of its own, and the event loop never waits for it. The error's text when too many wait.
    ErrorText record(std::string_view line);
    // Waits a moment for the guard to take it: the process ends right after.
    void goodbye(StopReason reason);
    // The action at the countdown's zero was carried out here: the guard need not take it.
    void action_taken();

private:
    void beat();
    struct Beat {
        std::optional<std::string> error;
        std::optional<GuardShown> shown;
    };
    void beat_answered(const Beat& beat);

    std::shared_ptr<GuardChannel> channel_;
    Timers& timers_;
    BackgroundTasks& tasks_;
    Console& console_;
    std::function<void(const std::optional<GuardShown>&)> on_shown_;
    TimerId timer_ = 0;
    bool beating_ = false;
    std::optional<bool> reachable_;
    std::vector<std::string> records_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kairon
