/*
 * Picks the zone in which the rules are read, and watches the wall clock and the zone for changes.
 * ClockWatch starts from the JSON text of an earlier run; each look compares a new reading with
 * the previous one, or on the first look with the kept latest time, and records what moved. When
 * look returns true, state_text gives the new text to keep for the next run.
 */
#include "clock_watch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace kairon {

std::optional<TimeZone> rules_zone(const std::string& saved, const std::string& last_seen, const std::string& in_force,
                                   const ZoneLookup& lookup, std::string& why) {
    why.clear();
    if (!saved.empty()) {
        if (std::optional<TimeZone> zone = lookup(saved)) return zone;
        why = "the settings name a time zone that the system does not know ('" + saved + "')";
    } else {
        why = "the settings name no time zone";
    }
    for (const std::string* fallback : {&last_seen, &in_force}) {
        if (fallback->empty()) continue;
        if (std::optional<TimeZone> zone = lookup(*fallback)) return zone;
    }
    return std::nullopt;
}

ClockWatch::ClockWatch(const std::string& kept, Record record) : record_(std::move(record)) {
    const nlohmann::json state = nlohmann::json::parse(kept, nullptr, false);
    // Empty or broken text parses to a discarded value, which is no object, so the watch then
    // starts with no zone and no latest time.
    if (!state.is_object()) return;
    const auto zone = state.find("zone");
    const auto latest = state.find("latest");
    if (zone != state.end() && zone->is_string() && zone->get_ref<const std::string&>().size() <= TIME_ZONE_NAME_BYTES) {
        zone_ = zone->get<std::string>();
    }
    if (latest != state.end() && latest->is_number() && std::isfinite(latest->get<double>()) && latest->get<double>() > 0) {
        latest_unix_ = latest->get<double>();
    }
}

bool ClockWatch::look(const ClockReading& now) {
    bool changed = false;
    if (!now.zone.empty() && now.zone != zone_) {
        // The first zone seen is taken over without a record, since there is no earlier one it
        // could have replaced.
        if (!zone_.empty()) record_(history::TimeZoneChanged{zone_, now.zone});
        zone_ = now.zone;
        changed = true;
    }
    std::optional<double> jump;
    if (previous_) {
        // Ticks count sleep too, so both clocks should advance alike: 3660 wall seconds against 60
        // ticks give a jump of 3600, while an hour asleep gives about 0.
        const double moved = (now.unix_seconds - previous_->unix_seconds) - (now.ticks - previous_->ticks);
        if (std::fabs(moved) > CLOCK_CHANGE_SECONDS) jump = moved;
    } else if (latest_unix_ > 0 && now.unix_seconds < latest_unix_ - CLOCK_CHANGE_SECONDS) {
        jump = now.unix_seconds - latest_unix_;
    }
    if (jump) {
        record_(history::ClockChanged{static_cast<std::int64_t>(std::llround(*jump))});
        latest_unix_ = now.unix_seconds;  // the clock as it is set now is the one to follow
        changed = true;
    } else if (now.unix_seconds > latest_unix_) {
        latest_unix_ = now.unix_seconds;
        changed = true;
    }
    previous_ = now;
    return changed;
}

double ClockWatch::seconds_until_due(double ticks) const {
    if (!previous_) return 0;
    return std::clamp(previous_->ticks + CLOCK_WATCH_SECONDS - ticks, 0.0, CLOCK_WATCH_SECONDS);
}

std::string ClockWatch::state_text() const {
    return nlohmann::json{{"zone", zone_}, {"latest", latest_unix_}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kairon
