// The countdown window's logic: opening, the per-second tick with its time-skip test, and the
// reset. The zero step and what follows a time skip belong to the program that hosts it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "local_time.h"
#include "ports.h"
#include "ui_ports.h"

namespace kairon {

inline constexpr const char* LOCK_WINDOW_TITLE = "制限時間到達";
// A gap longer than this between two checks or ticks means the PC slept or the clock jumped.
inline constexpr double TIME_SKIP_SECONDS = 60.0;

struct CountdownWindowContent {
    bool is_test = false;
    std::string heading;  // the action word, then "まで残り:"
    std::string digits;
};

// The enforcement window offers the extensions and the unlock, the test window only the stop.
struct CountdownButtons {
    std::function<void(int minutes)> extend;
    std::function<void()> unlock;
    std::function<void()> stop;
};

class CountdownWindow : public Window {
public:
    virtual void set_digits(const std::string& digits) = 0;
    virtual void raise() = 0;
    virtual void make_topmost() = 0;
    // Destroys the window on screen, with any dialog it owns. The object itself may be kept
    // a little longer by its owner.
    virtual void close() = 0;
};

class CountdownScreen {
public:
    virtual ~CountdownScreen() = default;
    virtual std::unique_ptr<CountdownWindow> create_countdown_window(const CountdownWindowContent& content,
                                                                     const CountdownButtons& buttons) = 0;
};

class CountdownHost {
public:
    virtual ~CountdownHost() = default;
    // Called after the reset that a time skip causes, with last_check_time already set.
    virtual void countdown_time_skipped() = 0;
    // Called when the digits show "0"; the host decides and carries out what follows.
    virtual void countdown_reached_zero() = 0;
};

class Countdown {
public:
    Countdown(Clock& clock, Timers& timers, Console& console, CountdownScreen& screen, CountdownHost& host,
              LocalDateTime& last_check_time);
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    void lock_countdown_window(bool is_test, const std::string& action_type, std::int64_t start_value,
                               const CountdownButtons& buttons);
    void start_countdown(std::int64_t seconds_remaining);
    void reset_countdown_state();
    // Cancels the pending tick and closes the window; is_countdown_active is left to the caller.
    void close_window();

    bool is_countdown_active = false;
    bool is_test_countdown = false;
    std::shared_ptr<CountdownWindow> lock_window;
    TimerId countdown_job_id = 0;

private:
    void cancel_tick();

    Clock& clock_;
    Timers& timers_;
    Console& console_;
    CountdownScreen& screen_;
    CountdownHost& host_;
    LocalDateTime& last_check_time_;
};

}  // namespace kairon
