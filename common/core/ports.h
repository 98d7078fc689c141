// The small interfaces through which the application objects reach the clock, the event loop's
// timers and the console. The programs plug in the Windows implementations; tests plug in fakes.
#pragma once

#include <cstdint>
#include <functional>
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
