// The activity history's files in the configuration directory: both programs append to
// history.jsonl, which is renamed to history.1.jsonl before it would pass 1 MiB; the manager reads
// the last 2 MiB of the two. Writing the history never stands in the way of anything else: a
// failed write prints one diagnostic line and the caller goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "history_event.h"
#include "ports.h"

namespace kairon {

inline constexpr std::string_view HISTORY_FILE = "history.jsonl";
inline constexpr std::string_view HISTORY_ROTATED_FILE = "history.1.jsonl";
inline constexpr std::uint64_t HISTORY_ROTATE_BYTES = 1u << 20;
inline constexpr std::size_t HISTORY_READ_BYTES = 2u << 20;
inline constexpr std::size_t HISTORY_MAX_EVENTS = 10'000;

// The end of a file as read_tail found it.
struct FileTail {
    bool exists = false;
    std::uint64_t size = 0;  // of the whole file
    std::string bytes;       // its last bytes, at most as many as were asked for
    // Whether `bytes` begin where a line begins: at the start of the file or after a "\n".
    bool starts_at_line = true;
};

// For the storages' read_tail: where a read of a file's last `max_bytes` begins (one byte before
// them, which tells whether their first line is whole), and the end of such a read of `filled`
// bytes into `tail.bytes`, which drops that byte again.
std::uint64_t tail_read_offset(std::uint64_t size, std::size_t max_bytes);
void end_tail_read(FileTail& tail, std::size_t filled, std::size_t max_bytes);

// The file operations of the history and of monitor.alive. The operating-system layer provides
// the real ones; tests put in operations that fail on purpose. None of them waits for another
// program: a file that another program holds without sharing is a failure at once.
class HistoryStorage {
public:
    virtual ~HistoryStorage() = default;
    // The last `max_bytes` bytes of the regular file at the path; `exists` false when nothing is
    // there; the error's text for a directory or anything else that is not a regular file, or a
    // file that cannot be read.
    virtual Expected<FileTail> read_tail(const std::filesystem::path& path, std::size_t max_bytes) = 0;
    // Appends the bytes by one write on a handle opened for appending, creating the file when it
    // is missing, and shared for reading, writing and deletion, so that the lines of two programs
    // never interleave. A path that is not a regular file is refused.
    virtual ErrorText append(const std::filesystem::path& path, std::string_view bytes) = 0;
    // Opens the file as append does (creating it when it is missing) and writes nothing: the
    // error's text when an append would fail there.
    virtual ErrorText check_append(const std::filesystem::path& path) = 0;
    // Renames the file, replacing any file at `to`.
    virtual ErrorText rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Makes the bytes the whole content of the file, in place, creating it when it is missing.
    virtual ErrorText write_in_place(const std::filesystem::path& path, std::string_view bytes) = 0;
};

// The operating system's operations (defined by the OS layer).
HistoryStorage& system_history_storage();

// Appends events to the history of one configuration directory; both programs keep one.
class HistoryWriter {
public:
    HistoryWriter(std::filesystem::path folder, const Clock& clock, Console& console,
                  HistoryStorage& storage = system_history_storage());

    // Appends the event's line with the clock's current time; true when it was written. Before
    // the line would take history.jsonl past HISTORY_ROTATE_BYTES, the file becomes
    // history.1.jsonl. A failure prints one diagnostic line; nothing is thrown.
    bool append(const HistoryEvent& event);
    // Empties both files, then appends history_cleared. The error's text (also printed) when a file
    // could not be emptied; then nothing is appended.
    ErrorText clear();
    // Whether this writer's last append failed: the history then lacks its lines.
    bool last_append_failed() const { return last_append_failed_; }

    std::filesystem::path history_path() const { return folder_ / HISTORY_FILE; }
    std::filesystem::path rotated_path() const { return folder_ / HISTORY_ROTATED_FILE; }

private:
    ErrorText append_line(std::string line);

    std::filesystem::path folder_;
    const Clock& clock_;
    Console& console_;
    HistoryStorage& storage_;
    bool last_append_failed_ = false;
};

// What the history holds, as far as it could be read.
struct HistoryReadResult {
    std::vector<HistoryEntry> entries;  // newest first, at most HISTORY_MAX_EVENTS
    // Lines that are not events: not JSON, an unknown event, a field missing or of the wrong type.
    // Lines of white space only and a first line cut by the 2 MiB limit are not counted.
    std::size_t unreadable_lines = 0;
    // The time of the first event in the files' order (not the smallest time: a clock set back
    // for one line does not move it), so that a history cleared or lost shows.
    std::optional<HistoryTime> oldest;
    std::vector<std::string> errors;  // of files that are there but could not be read
};

// Reads the lines of history.1.jsonl and then history.jsonl, of the two together at most the last
// HISTORY_READ_BYTES, read from the end.
HistoryReadResult read_history(const std::filesystem::path& folder, HistoryStorage& storage = system_history_storage());

// The same parse on bytes at hand, for the tests and the fuzzer: the parts in the files' order,
// each with whether its first line is whole.
struct HistoryText {
    std::string_view bytes;
    bool starts_at_line = true;
};
HistoryReadResult parse_history(const std::vector<HistoryText>& parts);

}  // namespace kairon
