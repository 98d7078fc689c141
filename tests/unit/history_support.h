// Shared by the history's tests: times with an offset, a clock at a given local time and offset,
// file operations that fail on request, and the events a history holds.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/history_file.h"
#include "core/monitor_gap.h"
#include "fakes.h"

namespace kairon::test {

inline HistoryTime at(int year, int month, int day, int hour, int minute, int second = 0, int offset_minutes = 9 * 60) {
    return HistoryTime{LocalDateTime::from_parts(Date{year, month, day}, hour, minute, second), offset_minutes};
}

// A fake clock whose local time is `time` and whose UTC time lies `time.offset_minutes` behind.
inline void set_clock(testing::FakeClock& clock, const HistoryTime& time) {
    clock.set(time.local);
    clock.set_unix_seconds(static_cast<double>(time.unix_seconds()));
}

// The system's own clocks as a test sets them. The awake time stands still unless a test moves
// it, so that a jump of the fake clock reads as sleep or a clock set, never as a stall.
class FakeSystemTimes : public SystemTimes {
public:
    double uptime_seconds() const override { return seconds; }
    double awake_seconds() const override { return awake; }
    std::optional<std::int64_t> last_shutdown_unix_seconds() const override { return last_shutdown; }
    double seconds = 3600.0;
    double awake = 0.0;
    std::optional<std::int64_t> last_shutdown;
};

inline HistoryEntry entry(const HistoryTime& time, HistoryEvent event) { return HistoryEntry{time, std::move(event)}; }

// The events that the history in `folder` holds, oldest first.
inline std::vector<HistoryEvent> recorded_events(const std::filesystem::path& folder) {
    std::vector<HistoryEvent> events;
    for (const HistoryEntry& line : read_history(folder).entries) events.insert(events.begin(), line.event);
    return events;
}

// The real operations, each of which fails with the given text instead when one is set.
class FaultyHistoryStorage : public HistoryStorage {
public:
    Expected<FileTail> read_tail(const std::filesystem::path& path, std::size_t max_bytes) override {
        ++calls["read_tail"];
        if (read_error) return Expected<FileTail>::failure(*read_error);
        return real().read_tail(path, max_bytes);
    }
    ErrorText append(const std::filesystem::path& path, std::string_view bytes) override {
        ++calls["append"];
        if (append_error) return append_error;
        return real().append(path, bytes);
    }
    ErrorText check_append(const std::filesystem::path& path) override {
        ++calls["check_append"];
        if (append_error) return append_error;
        return real().check_append(path);
    }
    ErrorText rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
        ++calls["rename"];
        if (rename_error) return rename_error;
        return real().rename_replacing(from, to);
    }
    ErrorText write_in_place(const std::filesystem::path& path, std::string_view bytes) override {
        ++calls["write_in_place"];
        if (write_error) return write_error;
        return real().write_in_place(path, bytes);
    }

    ErrorText read_error, append_error, rename_error, write_error;
    std::map<std::string, int> calls;

private:
    static HistoryStorage& real() { return system_history_storage(); }
};

}  // namespace kairon::test
