/*
 * Runs one countdown at a time: each tick compares the clock with the host's last check time,
 * shows the digits and arms the timer for the next tick. A time skip or reaching zero goes to the
 * host, which decides what follows.
 */
#include "countdown.h"

#include <string>

#include "number_format.h"
#include "restriction_actions.h"

namespace kairon {

Countdown::Countdown(const CountdownServices& services, CountdownHost& host) : services_(services), host_(host) {}

// The pending tick holds a pointer to this object and must not fire after it is gone.
Countdown::~Countdown() { cancel_tick(); }

void Countdown::lock_countdown_window(const CountdownOpening& opening) {
    is_test_ = opening.is_test;
    if (window_) {
        active_ = true;
        window_->raise();
        return;
    }
    const CountdownWindowContent content{opening.is_test, action_word(opening.action_type) + "まで残り:",
                                         std::to_string(opening.start_value)};
    // A window that cannot be made leaves the countdown as it was: inactive.
    window_ = services_.screen.create_countdown_window(content, opening.buttons);
    active_ = true;
    start_countdown(opening.start_value);
    // The first tick may already have closed the window, through a time skip or by the host at
    // zero, so it is tested again.
    if (window_) window_->make_topmost();
}

void Countdown::start_countdown(std::int64_t seconds_remaining) {
    if (!active_ || !window_) return;
    const LocalDateTime now = services_.clock.now();
    const double time_diff = seconds_between(now, host_.last_check_time());
    // A gap of exactly 60 seconds still counts on.
    if (time_diff > TIME_SKIP_SECONDS) {
        services_.console.print_line("Time skip detected during countdown: " + format_float(time_diff) +
                                     (is_test_ ? " seconds." : " seconds. Cancelling."));
        reset_countdown_state();
        host_.set_last_check_time(now);
        host_.countdown_time_skipped(time_diff);
        return;
    }
    host_.set_last_check_time(now);
    remaining_ = seconds_remaining;
    if (seconds_remaining > 0) {
        window_->set_digits(std::to_string(seconds_remaining));
        tick_ = services_.timers.start_timer(1000, [this, seconds_remaining] {
            // This timer has fired; clearing its id keeps cancel_tick from cancelling a spent one.
            tick_ = 0;
            start_countdown(seconds_remaining - 1);
        });
        return;
    }
    window_->set_digits("0");
    host_.countdown_reached_zero();
}

void Countdown::resume_from(std::int64_t seconds) {
    if (!active_ || !window_) return;
    // Without this the old chain of ticks would run on beside the new one.
    cancel_tick();
    start_countdown(seconds);
}

void Countdown::reset_countdown_state() {
    services_.console.print_line("Resetting countdown state.");
    close();
}

void Countdown::close() {
    cancel_tick();
    active_ = false;
    if (!window_) return;
    // The member is emptied before the window closes, so a nested call of close() finds no window
    // and returns early.
    std::shared_ptr<CountdownWindow> closing = std::move(window_);
    window_.reset();
    closing->close();
    services_.releases.release_at_top_level(std::move(closing));
}

void Countdown::cancel_tick() {
    if (tick_ != 0) {
        services_.timers.cancel_timer(tick_);
        tick_ = 0;
    }
}

}  // namespace kairon
