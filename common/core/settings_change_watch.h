// Whether the settings file was changed by something other than the manager: the monitor hashes
// every new content of Kairon.json that it reads and records settings_changed_outside, once per
// content, when the history's last recorded hash is another.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "history_event.h"
#include "ports.h"
#include "sha256.h"

namespace kairon {

// The hash of the newest settings_saved or settings_changed_outside line: the content that the
// history last accounted for.
std::optional<Sha256Digest> last_recorded_settings_hash(const std::vector<HistoryEntry>& newest_first);

// The manager writes Kairon.json and only then its settings_saved line, so a content read in
// between would look like an outside change. A new content therefore waits a few seconds (the
// next rule check) and is then compared with the history as it is by then.
inline constexpr double SETTINGS_CHANGE_SETTLE_SECONDS = 3.0;

class SettingsChangeWatch {
public:
    // `recorded`: last_recorded_settings_hash of the history read at the monitor's start, so that
    // a monitor started again does not record the same content twice.
    SettingsChangeWatch(const Clock& clock, std::optional<Sha256Digest> recorded);

    // The bytes of Kairon.json that the monitor has just read, at its start or because the file
    // changed. A content other than the one last accounted for waits for its decision.
    void settings_read(std::string_view bytes);
    // Whether a waiting content is ready to be decided: the monitor then reads the history and
    // calls decide(). False while nothing waits or it waits less than the settle time.
    bool ready_to_decide() const;
    // `recorded_now`: last_recorded_settings_hash of the history read just now. Returns the event to
    // append when the waiting content is not the one recorded there (nor, when nothing is
    // recorded there, the one this watch last accounted for). When neither knows any content (a
    // first start, a history without a save), the content is taken as it is, without an event.
    std::optional<history::SettingsChangedOutside> decide(const std::optional<Sha256Digest>& recorded_now);

    const std::optional<Sha256Digest>& accounted_for() const { return accounted_; }
    bool waiting() const { return waiting_.has_value(); }

private:
    struct Waiting {
        Sha256Digest digest;
        double since;  // UTC seconds
    };
    const Clock& clock_;
    std::optional<Sha256Digest> accounted_;
    std::optional<Waiting> waiting_;
};

}  // namespace kairon
