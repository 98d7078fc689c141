// The time zones that Windows knows, by their key names, with the rules of each year.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/time_zone.h"

namespace kairon {

// The zone under that key name ("Tokyo Standard Time"), with the years whose rules differ; nothing
// for a name that the system does not list.
std::optional<TimeZone> system_time_zone(std::string_view key);

// The key name of the zone the PC is set to now (empty when the system gives none).
std::string time_zone_in_force();

}  // namespace kairon
