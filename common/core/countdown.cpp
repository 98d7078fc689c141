#include "countdown.h"

#include <string>

#include "number_format.h"
#include "restriction_actions.h"

namespace kairon {

Countdown::Countdown(Clock& clock, Timers& timers, Console& console, CountdownScreen& screen, CountdownHost& host,
                     LocalDateTime& last_check_time)
    : clock_(clock), timers_(timers), console_(console), screen_(screen), host_(host), last_check_time_(last_check_time) {}

Countdown::~Countdown() { cancel_tick(); }

void Countdown::lock_countdown_window(bool is_test, const std::string& action_type, std::int64_t start_value,
                                      const CountdownButtons& buttons) {
    is_countdown_active = true;
    is_test_countdown = is_test;
    if (lock_window) {
        lock_window->raise();
        return;
    }
    const CountdownWindowContent content{is_test, action_word(action_type) + "まで残り:", std::to_string(start_value)};
    lock_window = screen_.create_countdown_window(content, buttons);
    start_countdown(start_value);
    if (lock_window) lock_window->make_topmost();
}

void Countdown::start_countdown(std::int64_t seconds_remaining) {
    if (!is_countdown_active || !lock_window) return;
    const LocalDateTime now = clock_.now();
    const double time_diff = seconds_between(now, last_check_time_);
    if (time_diff > TIME_SKIP_SECONDS) {
        console_.print_line("Time skip detected during countdown: " + format_float(time_diff) +
                            (is_test_countdown ? " seconds." : " seconds. Cancelling."));
        reset_countdown_state();
        last_check_time_ = now;
        host_.countdown_time_skipped();
        return;
    }
    last_check_time_ = now;
    if (seconds_remaining > 0) {
        lock_window->set_digits(std::to_string(seconds_remaining));
        countdown_job_id = timers_.start_timer(1000, [this, seconds_remaining] {
            countdown_job_id = 0;
            start_countdown(seconds_remaining - 1);
        });
        return;
    }
    lock_window->set_digits("0");
    host_.countdown_reached_zero();
}

void Countdown::reset_countdown_state() {
    console_.print_line("Resetting countdown state.");
    cancel_tick();
    is_countdown_active = false;
    close_window();
}

void Countdown::close_window() {
    cancel_tick();
    if (!lock_window) return;
    // The window may be closed from one of its own button handlers: keep the object alive until
    // the event loop is back at the top.
    std::shared_ptr<CountdownWindow> closing = std::move(lock_window);
    lock_window.reset();
    closing->close();
    timers_.start_timer(0, [closing] {});
}

void Countdown::cancel_tick() {
    if (countdown_job_id != 0) {
        timers_.cancel_timer(countdown_job_id);
        countdown_job_id = 0;
    }
}

}  // namespace kairon
