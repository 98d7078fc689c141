// The history's files on Windows, and the system's uptime for the monitor's gap decision.
#pragma once

#include "core/monitor_gap.h"

namespace kairon {

// GetTickCount64: the time since the system started, sleep and hibernation included.
class TickCountUptime : public SystemUptime {
public:
    double uptime_seconds() const override;
};

}  // namespace kairon
