// In protected mode the monitor tells the guard twice a second that it lives, from its event loop
// (a monitor whose loop stands still is one that the guard starts again), and tells it how it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "guard_channel.h"
#include "history_event.h"
#include "ports.h"

namespace kairon {

inline constexpr int GUARD_BEAT_MS = 500;
inline constexpr int GUARD_BEAT_TIMEOUT_MS = 1500;
inline constexpr int GUARD_GOODBYE_TIMEOUT_MS = 500;

class GuardLink {
public:
    GuardLink(std::shared_ptr<GuardChannel> channel, Timers& timers, BackgroundTasks& tasks, Console& console);
    ~GuardLink();
    GuardLink(const GuardLink&) = delete;
    GuardLink& operator=(const GuardLink&) = delete;

    // The first sign of life at once, then one every GUARD_BEAT_MS.
    void start();
    // Waits a moment for the guard to take it: the process ends right after.
    void goodbye(StopReason reason);

private:
    void beat();
    void beat_answered(const std::optional<std::string>& error);

    std::shared_ptr<GuardChannel> channel_;
    Timers& timers_;
    BackgroundTasks& tasks_;
    Console& console_;
    TimerId timer_ = 0;
    bool beating_ = false;
    std::optional<bool> reachable_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kairon
