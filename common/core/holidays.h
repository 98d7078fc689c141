// Holiday dates: the holiday set, the CSV in the Cabinet Office's form, and both programs'
// readings of the holiday file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "errors.h"
#include "file_io.h"
#include "local_time.h"

namespace kairon {

// The dates as "YYYY-MM-DD" texts in file order, duplicates kept; membership is by exact text,
// through a hash set kept beside the list.
class HolidaySet {
public:
    const std::vector<std::string>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    bool contains(const std::string& text) const { return lookup_.contains(text); }
    bool contains(const Date& date) const { return contains(format_date_iso(date)); }

    void clear();
    void add(std::string text);
    void add(const Date& date) { add(format_date_iso(date)); }

private:
    std::vector<std::string> entries_;
    std::unordered_set<std::string> lookup_;
};

// Records of comma-separated text in the common spreadsheet form: a field may be enclosed in
// double quotes, with "" for one quote, and may then span lines; CR LF, LF and CR end a record.
// An empty line is a record without fields.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}
    // False at the end of the text.
    bool next(std::vector<std::string>& fields);

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// The date of a holiday record's first field: white space around it removed, then the whole
// field "YYYY/M/D" or "YYYY-M-D" (one separator, month and day of one or two digits), and the
// date must exist.
std::optional<Date> parse_holiday_date_field(std::string_view field);

// UTF-8 with its byte-order mark removed, UTF-8, Windows code page 932, Shift_JIS: the first
// that decodes the whole input, as UTF-8.
Expected<std::string> decode_holiday_csv_bytes(std::string_view bytes);

struct HolidayParse {
    bool ok = false;
    std::string error;               // set when not ok
    std::vector<std::string> dates;  // "YYYY-MM-DD", in file order, duplicates kept
    std::size_t count = 0;
    int min_year = 0;
    int max_year = 0;
};

HolidayParse parse_holiday_csv_text(std::string_view text);

// The manager's reading: missing when the path names nothing; failed when the file cannot be
// read or decoded or holds no date; loaded with the dates otherwise.
struct HolidayFileRead {
    LoadStatus status = LoadStatus::missing;
    HolidayParse parse;  // parse.error holds the failure's text
    std::string text;    // loaded: the file's text, decoded to UTF-8
};

// The Cabinet Office's file is some twenty kilobytes; anything this large is not a holiday file.
inline constexpr std::size_t HOLIDAY_FILE_MAX_BYTES = 4 << 20;

// Both readers refuse what is not a regular file, or is larger than HOLIDAY_FILE_MAX_BYTES.
HolidayFileRead read_holiday_file_strict(const std::filesystem::path& path);

// The monitor's reading: empties `holidays`, then reads the file as UTF-8 with every ill-formed
// sequence dropped. A file without dates is loaded, and empty.
LoadResult read_holiday_file_lenient(const std::filesystem::path& path, HolidaySet& holidays);

// The monitor's reading of the file's bytes, once read: appends the dates to `holidays`.
void add_holiday_dates_lenient(std::string_view bytes, HolidaySet& holidays);

// Whether an entry lies between today and today + days, both included.
bool has_holiday_within_days(const HolidaySet& holidays, const Date& today, int days);

}  // namespace kairon
