// Lock, sleep and shutdown through the Windows interfaces.
#pragma once

#include <windows.h>

#include "core/system_actions.h"

namespace kairon {

using LockWorkStationFunction = BOOL(WINAPI*)();

class Win32SystemActions : public SystemActions {
public:
    // `lock` is the bound LockWorkStation, or null when it could not be bound.
    explicit Win32SystemActions(LockWorkStationFunction lock) : lock_(lock) {}

    bool can_lock() const override { return lock_ != nullptr; }
    void lock_workstation() override;
    ErrorText sleep() override;
    ErrorText shutdown() override;

private:
    LockWorkStationFunction lock_;
};

}  // namespace kairon
