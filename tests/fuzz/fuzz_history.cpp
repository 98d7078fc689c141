// The manager's reading of the activity history and the monitor's reading of monitor.alive, and
// what the tab and the monitor build from what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string_view>

#include "core/history_file.h"
#include "core/history_view.h"
#include "core/json_line.h"
#include "core/monitor_gap.h"
#include "core/settings_change_watch.h"
#include "core/text.h"

namespace {

using namespace kairon;

// The quick reading of a line must decide as the JSON library does.
void check_line_readings(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(bytes.size(), end + 1));
        const auto quick = JsonLineObject::read(line);
        const auto library = JsonLineObject::read_with_library(line);
        if (quick.has_value() != library.has_value()) std::abort();
        if (!quick) continue;
        for (const auto& [key, value] : quick->members()) {
            const JsonScalar* other = library->find(key);
            if (!other || !(*other == *quick->find(key))) std::abort();
        }
        if (quick->members().size() < library->members().size()) std::abort();
    }
}

// Whatever was read is written back as the same event.
void check_round_trip(const HistoryEntry& entry) {
    if (const auto* action = std::get_if<history::ActionTaken>(&entry.event)) {
        if (action->error.size() > ACTION_ERROR_BYTES) return;
    }
    const std::string line = format_history_line(entry.time, entry.event);
    const auto again = parse_history_line(std::string_view(line).substr(0, line.size() - 1));
    if (!again || !(*again == entry)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_line_readings(bytes);

    const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
    const HistoryReadResult read = parse_history({{bytes.substr(0, split), true}, {bytes.substr(split), (size & 1) == 0}});
    if (read.entries.size() > HISTORY_MAX_EVENTS) std::abort();
    if (!read.entries.empty() != read.oldest.has_value()) std::abort();
    for (const HistoryEntry& entry : read.entries) {
        check_round_trip(entry);
        if (!is_valid_utf8(history_event_text(entry.event))) std::abort();
    }
    const std::vector<HistoryRow> rows = history_rows(read.entries);
    if (rows.size() < read.entries.size()) std::abort();
    const HistorySummary summary = summarize_history(read.entries, 1'765'800'000);
    if (summary.gap_minutes < 0 || summary.extended_minutes < 0) std::abort();
    if (!history_csv(read.entries).starts_with("\xEF\xBB\xBF")) std::abort();
    last_recorded_settings_hash(read.entries);

    // monitor.alive: a time read is written so that it reads back the same.
    if (const auto alive = parse_history_time(strip_white_space(bytes))) {
        if (parse_history_time(format_history_time(*alive)) != alive) std::abort();
        const HistoryTime now{alive->local.plus_seconds(60), alive->offset_minutes};
        const auto gap = decide_monitor_gap(read.entries, alive, now, {1e6, alive->unix_seconds() + 30});
        // A gap never ends before it begins, nor after now.
        if (gap && (gap->to.unix_seconds() < gap->from.unix_seconds() || gap->to.unix_seconds() > now.unix_seconds())) {
            std::abort();
        }
    }
    return 0;
}
