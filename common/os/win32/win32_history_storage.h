// The history's files on Windows, and the system's own clocks for the monitor's gaps.
#pragma once

#include "core/monitor_gap.h"

namespace kairon {

// GetTickCount64 for the uptime, QueryUnbiasedInterruptTime for the awake time, and the time
// that Windows writes at each shutdown under HKLM, which a standard user cannot change.
class Win32SystemTimes : public SystemTimes {
public:
    double uptime_seconds() const override;
    double awake_seconds() const override;
    std::optional<std::int64_t> last_shutdown_unix_seconds() const override;
};

}  // namespace kairon
