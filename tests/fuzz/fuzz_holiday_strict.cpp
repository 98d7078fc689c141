// The manager's reading of a holiday file: the four decodings in turn, then the CSV's dates.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include "core/holidays.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const auto decoded = decode_holiday_csv_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    // Bytes that none of the decodings accepts are an ordinary outcome, so the run ends here.
    if (!decoded) return 0;
    if (!is_valid_utf8(*decoded)) std::abort();
    const HolidayParse parse = parse_holiday_csv_text(*decoded);
    // A text without dates is a failed reading: ok holds exactly when at least one date was found.
    if (parse.ok != !parse.dates.empty() || parse.count != parse.dates.size()) std::abort();
    for (const std::string& date : parse.dates) {
        const auto read_back = parse_date_iso(date);
        // The reported years must enclose every date, both ends included.
        if (!read_back || read_back->year < parse.min_year || read_back->year > parse.max_year) std::abort();
    }
    return 0;
}
