// The countdown window's logic: opening, the per-second tick with its time-skip test, and the
// reset. The zero step and what follows a time skip belong to the program that hosts it. The
// countdown keeps its state to itself: its host opens it, asks about it and closes it.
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

class CountdownWindow : public DialogOwner {
public:
    virtual void set_digits(const std::string& digits) = 0;
    virtual void raise() = 0;
    virtual void make_topmost() = 0;
    // Destroys the window on screen, with any dialog it owns. The object itself is kept until
    // the event loop is back at its top, since one of its handlers may still be running.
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
    // The time of the last rule check or tick: each tick tests the gap to it for a time skip and
    // then moves it to its own time. The monitor's rule check shares it.
    virtual LocalDateTime last_check_time() const = 0;
    virtual void set_last_check_time(const LocalDateTime& time) = 0;
    // Called after the reset that a time skip causes, with the last check time already set and
    // the gap that was found, in seconds.
    virtual void countdown_time_skipped(double seconds) = 0;
    // Called when the digits show "0"; the host decides and carries out what follows, and
    // closes the countdown.
    virtual void countdown_reached_zero() = 0;
};

struct CountdownOpening {
    bool is_test = false;
    std::string action_type;  // chooses the action word of the heading
    std::int64_t start_value = 15;
    CountdownButtons buttons;
};

struct CountdownServices {
    Clock& clock;
    Timers& timers;
    Console& console;
    CountdownScreen& screen;
    TopLevelRelease& releases;
};

class Countdown {
public:
    Countdown(const CountdownServices& services, CountdownHost& host);
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // Opens the window and runs the first tick at once; with a window already open, only raises
    // it, and the count goes on unchanged.
    void lock_countdown_window(const CountdownOpening& opening);
    // Ends the countdown without any action: cancels the pending tick and closes the window.
    void close();
    // The same, announced as the reset that a time skip makes.
    void reset_countdown_state();
    // Shows `seconds` and counts on from there: the protected mode's monitor follows the guard's
    // count, which is the one that holds.
    void resume_from(std::int64_t seconds);
    // The seconds the window shows.
    std::int64_t remaining() const { return remaining_; }

    bool is_countdown_active() const { return active_; }
    bool is_test_countdown() const { return is_test_; }
    const CountdownWindow* lock_window() const { return window_.get(); }

private:
    void start_countdown(std::int64_t seconds_remaining);
    void cancel_tick();

    CountdownServices services_;
    CountdownHost& host_;
    bool active_ = false;
    bool is_test_ = false;
    std::shared_ptr<CountdownWindow> window_;
    TimerId tick_ = 0;
    std::int64_t remaining_ = 0;
};

}  // namespace kairon
