/*
 * Turns the bytes of a holiday CSV file into dates: they are decoded to UTF-8, CsvReader splits
 * the text into records, and the first field of each record is taken if it reads as a date. The
 * strict way reports an error when no date is found and also serves to validate text before it is
 * saved; the lenient way adds whatever dates it finds to a HolidaySet. Both go through
 * for_each_holiday_date, so they agree on what a date looks like.
 */
#include "holidays.h"

#include <algorithm>

#include "legacy_code_page.h"
#include "text.h"

namespace kairon {
namespace {

// Unlike std::isdigit this does not depend on the locale, and it is defined for the negative char
// values that bytes of Japanese text can have.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One to `max_digits` ASCII digits at `position`; advances past them.
std::optional<int> read_number(std::string_view text, std::size_t& position, std::size_t min_digits,
                               std::size_t max_digits) {
    int value = 0;
    std::size_t digits = 0;
    // The limit also rules out overflow. A digit beyond it is left unread and fails the caller's
    // next test: in "20260/1/1" the year stops at 2026, and the following "0" is not the
    // separator.
    while (position < text.size() && is_ascii_digit(text[position]) && digits < max_digits) {
        value = value * 10 + (text[position] - '0');
        ++position;
        ++digits;
    }
    if (digits < min_digits) return std::nullopt;
    return value;
}

// Takes "2026/1/1" and "2026/01/01" alike. Both separators must be the given one and the text must
// end after the day, so "2026/1-1" and "2026/1/1x" are refused.
std::optional<Date> parse_date_with_separator(std::string_view text, char separator) {
    std::size_t position = 0;
    const auto year = read_number(text, position, 4, 4);
    if (!year || position >= text.size() || text[position] != separator) return std::nullopt;
    ++position;
    const auto month = read_number(text, position, 1, 2);
    if (!month || position >= text.size() || text[position] != separator) return std::nullopt;
    ++position;
    const auto day = read_number(text, position, 1, 2);
    if (!day || position != text.size()) return std::nullopt;
    if (!is_valid_date(*year, *month, *day)) return std::nullopt;
    return Date{*year, *month, *day};
}

// Calls `on_date` with the date of every record that has one, in order.
template <typename OnDate>
void for_each_holiday_date(std::string_view text, OnDate&& on_date) {
    CsvReader reader(text);
    std::vector<std::string> fields;
    while (reader.next(fields)) {
        // A blank line arrives as a record without fields, on which front() would be undefined.
        if (fields.empty()) continue;
        // A heading, or any other record whose first field is not a date, is passed over without
        // an error; the other fields are not looked at.
        if (const auto date = parse_holiday_date_field(fields.front())) on_date(*date);
    }
}

}  // namespace

void HolidaySet::clear() {
    entries_.clear();
    lookup_.clear();
}

void HolidaySet::add(std::string text) {
    // The insert has to come before the move, which leaves `text` without a definite value. A date
    // added twice is in entries_ twice.
    lookup_.insert(text);
    entries_.push_back(std::move(text));
}

// Reads one record per call and leaves position_ at the start of the next; false means that the
// text is used up. The record a,"b,""c""" gives two fields, a and b,"c": the quotes protect the
// comma, and each doubled quote inside them stands for one.
bool CsvReader::next(std::vector<std::string>& fields) {
    fields.clear();
    if (position_ >= text_.size()) return false;

    std::string field;
    bool in_quotes = false;
    bool field_started = false;  // a character or an opening quote has been read for this field
    auto save_field = [&] {
        fields.push_back(std::move(field));
        // A moved-from string has no definite content, so it is emptied before the next field.
        field.clear();
        field_started = false;
    };

    while (position_ < text_.size()) {
        const char c = text_[position_++];
        // Inside quotes commas and line breaks are part of the field, so a record may span several
        // lines.
        if (in_quotes) {
            if (c != '"') {
                field += c;
            } else if (position_ < text_.size() && text_[position_] == '"') {
                field += '"';
                ++position_;
            } else {
                in_quotes = false;
            }
            continue;
        }
        if (c == ',') {
            save_field();
        } else if (c == '\n' || c == '\r') {
            // CR LF is one line break; a blank line is a record without fields.
            if (c == '\r' && position_ < text_.size() && text_[position_] == '\n') ++position_;
            // Tells a blank line from empty fields: a line of just "" gives one empty field
            // because field_started is set, and a line "a," gives two because `fields` already
            // holds one.
            if (!fields.empty() || field_started) save_field();
            return true;
        } else if (c == '"' && !field_started) {
            in_quotes = true;
            field_started = true;
        } else {
            // Also a character after the closing quote: it joins the field, as spreadsheets read it.
            field += c;
            field_started = true;
        }
    }
    // The text ends without a line break, possibly inside an unterminated quoted field.
    save_field();
    return true;
}

std::optional<Date> parse_holiday_date_field(std::string_view field) {
    const std::string_view text = strip_white_space(field);
    if (auto date = parse_date_with_separator(text, '/')) return date;
    return parse_date_with_separator(text, '-');
}

Expected<std::string> decode_holiday_csv_bytes(std::string_view bytes) {
    // The mark has to go before parsing, or it would stick to the first field. If the rest is not
    // valid UTF-8, the bytes go on to the legacy encodings.
    if (bytes.starts_with(utf8_bom) && is_valid_utf8(bytes.substr(utf8_bom.size()))) {
        return std::string(bytes.substr(utf8_bom.size()));
    }
    // Tested before the legacy encodings, since they may accept UTF-8 bytes as well and turn them
    // into wrong characters.
    if (is_valid_utf8(bytes)) return std::string(bytes);

    std::string error;
    for (const LegacyEncoding encoding : {LegacyEncoding::windows_932, LegacyEncoding::shift_jis}) {
        Expected<std::string> text = decode_legacy_code_page(bytes, encoding);
        if (text) return text;
        // Overwritten on each round, so the message names the reason of the last encoding tried.
        error = text.error();
    }
    return Expected<std::string>::failure("unsupported encoding: " + error);
}

HolidayParse parse_holiday_csv_text(std::string_view text) {
    HolidayParse result;
    for_each_holiday_date(text, [&](const Date& date) {
        if (result.dates.empty()) {
            // The first date sets both bounds; compared with the initial values instead, the
            // smallest year could come out wrong. Years 2026, 2025, 2027 in that order end as 2025
            // and 2027.
            result.min_year = result.max_year = date.year;
        } else {
            result.min_year = std::min(result.min_year, date.year);
            result.max_year = std::max(result.max_year, date.year);
        }
        result.dates.push_back(format_date_iso(date));
    });
    // Text without a single date, such as an error page, counts as a failure, which keeps the
    // download from replacing a usable file with it.
    if (result.dates.empty()) {
        result.error = "有効な祝日データが見つかりませんでした。";
        return result;
    }
    result.ok = true;
    // Counts repeated dates each time they occur.
    result.count = result.dates.size();
    return result;
}

HolidayFileRead read_holiday_file_strict(const std::filesystem::path& path) {
    HolidayFileRead read;
    if (!path_exists(path)) {
        read.parse.error = "Holiday file not found";
        return read;
    }
    // Set in advance, so that each early return below and the exception path report a failure;
    // only the end of the function changes it to loaded.
    read.status = LoadStatus::failed;
    try {
        const Expected<FileContent> file = read_regular_file(path, HOLIDAY_FILE_MAX_BYTES);
        if (!file) {
            read.parse.error = file.error();
            return read;
        }
        const Expected<std::string> decoded = decode_holiday_csv_bytes(file->bytes);
        if (!decoded) {
            read.parse.error = decoded.error();
            return read;
        }
        read.parse = parse_holiday_csv_text(*decoded);
        if (read.parse.ok) read.text = *decoded;
    } catch (const std::exception& error) {
        // Drops whatever was parsed before the exception, so that the error does not come with
        // half a result.
        read.parse = HolidayParse{};
        read.parse.error = error.what();
    }
    if (read.parse.ok) read.status = LoadStatus::loaded;
    return read;
}

LoadResult read_holiday_file_lenient(const std::filesystem::path& path, HolidaySet& holidays) {
    // Comes first, so that a missing or unreadable file leaves an empty set and not the dates of
    // an earlier read.
    holidays.clear();
    if (!path_exists(path)) return {LoadStatus::missing, {}, std::nullopt};
    try {
        const Expected<FileContent> file = read_regular_file(path, HOLIDAY_FILE_MAX_BYTES);
        if (!file) return {LoadStatus::failed, file.error(), std::nullopt};
        add_holiday_dates_lenient(file->bytes, holidays);
        // Loaded means only that the file could be read: the set may still be empty, as finding no
        // dates is not an error here.
        return {LoadStatus::loaded, {}, file->stamp};
    } catch (const std::exception& error) {
        // Removes the dates added before the exception, so a failed read does not leave a partial
        // set.
        holidays.clear();
        return {LoadStatus::failed, error.what(), std::nullopt};
    }
}

// Adds to what the set already holds; clearing it is up to the caller.
void add_holiday_dates_lenient(std::string_view bytes, HolidaySet& holidays) {
    // The byte-order mark is not removed: it stays in front of the first field.
    const std::string text = decode_utf8_lenient(bytes);
    for_each_holiday_date(text, [&](const Date& date) { holidays.add(date); });
}

bool has_holiday_within_days(const HolidaySet& holidays, const Date& today, int days) {
    const Date limit = add_days(today, days);
    return std::any_of(holidays.entries().begin(), holidays.entries().end(), [&](const std::string& entry) {
        // The entries are text, so each is read back as a date, and one that does not parse is
        // skipped. Today and the last day both count.
        const auto date = parse_date_iso(entry);
        return date && today <= *date && *date <= limit;
    });
}

}  // namespace kairon
