// What the restriction actions ask of the operating system.
#pragma once

#include "errors.h"

namespace kairon {

class SystemActions {
public:
    virtual ~SystemActions() = default;
    // False when LockWorkStation could not be bound.
    virtual bool can_lock() const = 0;
    // Requests the lock; the result of the request is not reported.
    virtual void lock_workstation() = 0;
    // Suspends (sleep, not hibernation) and returns once the request has been made.
    virtual ErrorText sleep() = 0;
    // Runs the system's shutdown command and waits for it to end.
    virtual ErrorText shutdown() = 0;
};

}  // namespace kairon
