// The small interfaces through which the application objects reach the clock, the event loop's
// timers and the console. The programs plug in the Windows implementations; tests plug in fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "local_time.h"

namespace kairon {

class Clock {
public:
    virtual ~Clock() = default;
    // The local wall-clock date and time.
    virtual LocalDateTime now() const = 0;
    // Seconds since the Unix epoch (UTC), with the fraction.
    virtual double unix_seconds() const = 0;
};

// One-shot timers on the program's event loop. 0 is never a valid id.
using TimerId = std::uint64_t;

class Timers {
public:
    virtual ~Timers() = default;
    virtual TimerId start_timer(int delay_ms, std::function<void()> callback) = 0;
    // Cancelling an unknown or already fired timer does nothing.
    virtual void cancel_timer(TimerId id) = 0;
};

// Objects that may still be on the call stack, such as a window closed from one of its own button
// handlers while a message box of that handler runs a nested loop, are kept here until the
// outermost event loop is back at its top, where none of their code can be running any more.
class TopLevelRelease {
public:
    virtual ~TopLevelRelease() = default;
    virtual void release_at_top_level(std::shared_ptr<void> object) = 0;
};

// Work that would hold up the event loop (a slow password hash, a download) runs on a thread of
// its own; what follows it runs on the event loop again, so that timers keep firing meanwhile.
class BackgroundTasks {
public:
    virtual ~BackgroundTasks() = default;
    // Runs `work` on another thread, then `done` on the event loop's thread in a later turn of
    // whichever loop runs (nested ones included). `work` must own everything it touches: it may
    // outlive the object that started it, and its `done` is dropped when the program ends first.
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

// The same with a result handed from the work to its completion. Work that throws hands on
// `if_thrown`, so that whatever waits for it is never left waiting.
template <class Result, class Work, class Done>
void run_in_background(BackgroundTasks& tasks, Work work, Done done, Result if_thrown = Result{}) {
    auto result = std::make_shared<std::optional<Result>>();
    tasks.run(
        [result, work = std::move(work)]() mutable {
            try {
                result->emplace(work());
            } catch (...) {
                result->reset();
            }
        },
        [result, done = std::move(done), if_thrown = std::move(if_thrown)]() mutable {
            done(*result ? std::move(**result) : std::move(if_thrown));
        });
}

// Diagnostic lines in English on standard output, when one is attached.
class Console {
public:
    virtual ~Console() = default;
    virtual void print_line(std::string_view line) = 0;
};

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value in UTF-8, or nothing when it is not set.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

}  // namespace kairon
