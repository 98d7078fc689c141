/*
 * Finds settings content that the history does not account for. settings_read holds an unfamiliar
 * digest in `waiting_`, ready_to_decide says when it has settled, and decide compares it with the
 * recorded hash and returns an event if they differ.
 */
#include "settings_change_watch.h"

#include <cmath>
#include <utility>
#include <variant>

namespace kairon {

std::optional<Sha256Digest> last_recorded_settings_hash(const std::vector<HistoryEntry>& newest_first) {
    for (const HistoryEntry& entry : newest_first) {
        if (const auto* saved = std::get_if<history::SettingsSaved>(&entry.event)) return saved->sha256;
        if (const auto* outside = std::get_if<history::SettingsChangedOutside>(&entry.event)) return outside->sha256;
    }
    return std::nullopt;
}

SettingsChangeWatch::SettingsChangeWatch(const Clock& clock, std::optional<Sha256Digest> recorded)
    : clock_(clock), accounted_(std::move(recorded)) {}

void SettingsChangeWatch::settings_read(std::string_view bytes) {
    const Sha256Digest digest = sha256(bytes);
    if (accounted_ == digest) {
        // Content that has returned to the accounted state cancels the pending decision.
        waiting_.reset();
        return;
    }
    // The same content read again (the file rewritten unchanged) keeps its place in the queue.
    if (waiting_ && waiting_->digest == digest) return;
    waiting_ = Waiting{digest, clock_.unix_seconds()};
}

bool SettingsChangeWatch::ready_to_decide() const {
    // Either way, so that a clock set back does not hold the decision off.
    return waiting_ && std::fabs(clock_.unix_seconds() - waiting_->since) >= SETTINGS_CHANGE_SETTLE_SECONDS;
}

std::optional<history::SettingsChangedOutside> SettingsChangeWatch::decide(const std::optional<Sha256Digest>& recorded_now) {
    // The waiting time is not checked here; callers ask ready_to_decide first.
    if (!waiting_) return std::nullopt;
    const Sha256Digest digest = waiting_->digest;
    waiting_.reset();
    // A hash recorded during the wait takes precedence, so a save that reached the history
    // meanwhile yields no event.
    const std::optional<Sha256Digest> reference = recorded_now ? recorded_now : accounted_;
    // Updated whatever the outcome, so the same content is not reported again when reread.
    accounted_ = digest;
    if (!reference || *reference == digest) return std::nullopt;
    return history::SettingsChangedOutside{digest};
}

}  // namespace kairon
