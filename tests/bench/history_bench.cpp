// The manager's reading of the activity history each time its tab is shown: the last 2 MiB of the
// two files, every line parsed, the newest 10,000 events kept; and the rows and the summary that
// the tab builds from them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/history_file.h"
#include "core/history_view.h"
#include "core/file_io.h"

namespace kairon {
namespace {

// A day's worth of what the programs write, over and over, a minute apart.
std::string history_of(std::size_t bytes, LocalDateTime start) {
    using namespace history;
    // The digest of a small fixed text, so that the two settings events carry a value of real
    // length and each run writes the same lines.
    const Sha256Digest digest = sha256(std::string_view("{}"));
    const std::vector<HistoryEvent> day = {
        MonitorStarted{},
        CountdownStarted{21 * 60, 6 * 60, 15},
        PasswordRefused{PasswordPlace::extend},
        Extended{10},
        CountdownStarted{21 * 60, 6 * 60, 15},
        ActionTaken{HistoryAction::lock, true, ""},
        TimeSkip{3605},
        ActionTaken{HistoryAction::sleep, false, "要求された操作を実行できませんでした"},
        SettingsSaved{3, digest},
        SettingsChangedOutside{digest},
        MonitorStopped{StopReason::unlock},
        MonitorGap{HistoryTime{start, 540}, HistoryTime{start.plus_minutes(90), 540}},
        HolidayUpdated{1050},
    };
    std::string text;
    // The loop has no end condition of its own: it stops at the first line that would push the
    // text past `bytes`. The result therefore holds whole lines only and is never longer than
    // asked.
    for (std::size_t i = 0;; ++i) {
        const HistoryTime time{start.plus_minutes(static_cast<std::int64_t>(i)), 540};
        const std::string line = format_history_line(time, day[i % day.size()]);
        if (text.size() + line.size() > bytes) break;
        text += line;
    }
    return text;
}

// Owns a temporary folder with a full rotated file and a full current file. A failed write is kept
// in error_, so a benchmark has to look at error() before it measures anything.
class HistoryFolder {
public:
    HistoryFolder() {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() / ("kairon-bench-history-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
        const LocalDateTime start = LocalDateTime::from_parts(Date{2026, 10, 1}, 0, 0);
        error_ = write_file_bytes(folder_ / HISTORY_ROTATED_FILE, history_of(HISTORY_ROTATE_BYTES, start));
        if (!error_) {
            // The current file begins 40,000 minutes (27 days, 18 h 40 min) after the rotated one.
            // At one line a minute the two do not overlap as long as the rotated file has no more
            // than 40,000 lines.
            error_ = write_file_bytes(folder_ / HISTORY_FILE, history_of(HISTORY_ROTATE_BYTES, start.plus_minutes(40'000)));
        }
    }
    ~HistoryFolder() {
        std::error_code ignored;
        // The overload with an error code does not throw, which a destructor must not do.
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    HistoryFolder(const HistoryFolder&) = delete;
    HistoryFolder& operator=(const HistoryFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }
    const ErrorText& error() const { return error_; }

private:
    std::filesystem::path folder_;
    ErrorText error_;
};

void BM_HistoryRead(benchmark::State& state) {
    const HistoryFolder folder;
    if (folder.error()) {
        state.SkipWithError(folder.error()->c_str());
        return;
    }
    for (auto _ : state) {
        const HistoryReadResult read = read_history(folder.path());
        benchmark::DoNotOptimize(read.entries.data());
        // A read that gave up early would look fast, so the result has to be the full number of
        // events with no bad line and no error. After SkipWithError the loop must be left by hand.
        if (read.entries.size() != HISTORY_MAX_EVENTS || read.unreadable_lines != 0 || !read.errors.empty()) {
            state.SkipWithError("the history did not read as written");
            break;
        }
    }
}

BENCHMARK(BM_HistoryRead)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// A history that the person at the PC filled with one line of 2 MiB of "[": the monitor reads it
// at its start and at each decision about the settings file.
void BM_HistoryReadJunk(benchmark::State& state) {
    const HistoryFolder folder;
    const std::string junk(HISTORY_READ_BYTES, '[');
    // The junk replaces the current file, and is written only if the folder itself was made
    // without an error.
    const ErrorText error = folder.error() ? folder.error() : write_file_bytes(folder.path() / HISTORY_FILE, junk);
    if (error) {
        state.SkipWithError(error->c_str());
        return;
    }
    // Leaves the junk as the only history in the folder, so that the time is that of the one long
    // line.
    std::filesystem::remove(folder.path() / HISTORY_ROTATED_FILE);
    for (auto _ : state) {
        const HistoryReadResult read = read_history(folder.path());
        benchmark::DoNotOptimize(read.entries.data());
        if (read.unreadable_lines != 1) {
            state.SkipWithError("the junk did not read as one unreadable line");
            break;
        }
    }
}

BENCHMARK(BM_HistoryReadJunk)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The files are read once, before the loop, so only the building of the rows and of the summary is
// timed.
void BM_HistoryTabContent(benchmark::State& state) {
    const HistoryFolder folder;
    if (folder.error()) {
        state.SkipWithError(folder.error()->c_str());
        return;
    }
    const HistoryReadResult read = read_history(folder.path());
    // Taken from the history and not from the clock, so that the summary covers the same made-up
    // events on whatever day the benchmark runs.
    const std::int64_t now = read.entries.front().time.unix_seconds();
    for (auto _ : state) {
        const std::vector<HistoryRow> rows = history_rows(read.entries);
        const std::vector<HistorySummaryLine> summary = history_summary_lines(summarize_history(read.entries, now));
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(summary.data());
    }
}

BENCHMARK(BM_HistoryTabContent)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kairon
