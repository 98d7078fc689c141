/*
 * Keeps the history as two files of lines, the current one and the one it replaced, and reads them
 * back as one list. A write passes from append() to append_line(), which looks at the current
 * file's size and last byte to decide on a rename or a missing line end before the line is added.
 * A read spends one byte budget on the current file first and the older file second, then hands
 * both to parse_history() in the order in which they were written.
 */
#include "history_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace kairon {
namespace {

bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Splits the bytes into lines and hands each to `take`; a last line without "\n" counts too.
template <class Take>
void for_each_line(std::string_view bytes, Take take) {
    while (!bytes.empty()) {
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
        take(bytes.substr(0, end));
        // A last line without "\n" has end equal to the size, so end + 1 would pass the end of the
        // view, which remove_prefix does not allow.
        bytes.remove_prefix(std::min(bytes.size(), end + 1));
    }
}

}  // namespace

// With size 100 and max_bytes 10 the read begins at 89 and covers 11 bytes, the first being the
// extra one. A file of max_bytes or fewer is read from 0, with no extra byte.
std::uint64_t tail_read_offset(std::uint64_t size, std::size_t max_bytes) {
    return size > max_bytes ? size - max_bytes - 1 : 0;
}

// tail.size must already hold the size that was given to tail_read_offset(), since the same
// comparison decides here whether there is an extra byte to drop.
void end_tail_read(FileTail& tail, std::size_t filled, std::size_t max_bytes) {
    tail.bytes.resize(filled);
    if (tail.size > max_bytes && !tail.bytes.empty()) {
        tail.starts_at_line = tail.bytes.front() == '\n';
        tail.bytes.erase(0, 1);
    }
}

// The clock, console and storage are kept as references and must outlive the writer.
HistoryWriter::HistoryWriter(std::filesystem::path folder, const Clock& clock, Console& console, HistoryStorage& storage)
    : folder_(std::move(folder)), clock_(clock), console_(console), storage_(storage) {}

bool HistoryWriter::append(const HistoryEvent& event) {
    ErrorText error;
    try {
        error = append_line(format_history_line(history_time_now(clock_), event));
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    if (error) console_.print_line("Could not record " + std::string(history_event_name(event)) + " in the history: " + *error);
    last_append_failed_ = error.has_value();
    return !error;
}

ErrorText HistoryWriter::clear() {
    try {
        // The older file is emptied first: if that fails, the current history is still untouched.
        for (const std::filesystem::path& path : {rotated_path(), history_path()}) {
            if (ErrorText error = storage_.write_in_place(path, "")) {
                console_.print_line("Could not clear the history: " + *error);
                return error;
            }
        }
    } catch (const std::exception& error) {
        console_.print_line(std::string("Could not clear the history: ") + error.what());
        return std::string(error.what());
    }
    // A failure of this append is not returned, as the files are already empty; it is printed and
    // shows in last_append_failed().
    append(history::HistoryCleared{});
    return std::nullopt;
}

ErrorText HistoryWriter::append_line(std::string line) {
    const std::filesystem::path current = history_path();
    const Expected<FileTail> end = storage_.read_tail(current, 1);
    if (!end) return end.error();
    if (end->exists && end->size > 0) {
        // A file of 1,048,500 bytes and a line of 100 make 1,048,600, more than 1,048,576, so the
        // file is renamed and append() creates a new one. An empty file is not renamed, however
        // long the line.
        if (end->size + line.size() > HISTORY_ROTATE_BYTES) {
            if (ErrorText error = storage_.rename_replacing(current, rotated_path())) {
                // The line still goes into the file that is there; the next append tries again.
                console_.print_line("Could not start a new history file: " + *error);
                if (end->bytes != "\n") line.insert(line.begin(), '\n');
            }
        } else if (end->bytes != "\n") {
            // A write cut short (a full disk) left a line without its end: the new line must not
            // become part of it.
            line.insert(line.begin(), '\n');
        }
    }
    return storage_.append(current, line);
}

HistoryReadResult parse_history(const std::vector<HistoryText>& parts) {
    std::vector<std::string_view> lines;
    for (const HistoryText& part : parts) {
        std::string_view bytes = part.bytes;
        // The rest of a cut line is skipped up to its "\n"; a part without any "\n" is nothing but
        // such a rest and is dropped whole.
        if (!part.starts_at_line) {
            const std::size_t end = bytes.find('\n');
            bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        }
        for_each_line(bytes, [&](std::string_view line) {
            if (!is_blank(line)) lines.push_back(line);
        });
    }
    // From the newest line back: every line is parsed, so that all bad lines are counted and the
    // oldest event is known, but only the newest events are kept.
    HistoryReadResult result;
    result.entries.reserve(std::min(lines.size(), HISTORY_MAX_EVENTS));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::optional<HistoryEntry> entry = parse_history_line(*line);
        if (!entry) {
            ++result.unreadable_lines;
            continue;
        }
        // Overwritten by each readable line, so the last value left is that of the first readable
        // line in the files, even when the list has long been full.
        result.oldest = entry->time;
        if (result.entries.size() < HISTORY_MAX_EVENTS) result.entries.push_back(std::move(*entry));
    }
    return result;
}

HistoryReadResult read_history(const std::filesystem::path& folder, HistoryStorage& storage) {
    std::vector<std::string> errors;
    std::size_t budget = HISTORY_READ_BYTES;
    auto read = [&](std::string_view name) -> std::optional<FileTail> {
        // Once the current file has used up the budget, the older one is not opened, so no error
        // of it is reported either.
        if (budget == 0) return std::nullopt;
        Expected<FileTail> tail = storage.read_tail(folder / name, budget);
        if (!tail) {
            errors.push_back(tail.error());
            return std::nullopt;
        }
        if (!tail->exists) return std::nullopt;
        budget -= std::min(budget, tail->bytes.size());
        return std::move(*tail);
    };
    const std::optional<FileTail> newer = read(HISTORY_FILE);
    const std::optional<FileTail> older = read(HISTORY_ROTATED_FILE);
    std::vector<HistoryText> parts;
    if (older) parts.push_back({older->bytes, older->starts_at_line});
    if (newer) parts.push_back({newer->bytes, newer->starts_at_line});
    HistoryReadResult result = parse_history(parts);
    result.errors = std::move(errors);
    return result;
}

}  // namespace kairon
