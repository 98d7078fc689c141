// The CSV reader and the holiday date of each record's first field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/holidays.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CsvReader reader(text);
    std::vector<std::string> fields;
    std::size_t records = 0;
    std::size_t field_bytes = 0;
    while (reader.next(fields)) {
        // Every record consumes at least one byte: the reader cannot loop without end.
        if (++records > size) __builtin_trap();
        for (const std::string& field : fields) field_bytes += field.size();
        if (!fields.empty()) {
            if (const auto date = parse_holiday_date_field(fields.front())) {
                if (!is_valid_date(date->year, date->month, date->day)) __builtin_trap();
            }
        }
    }
    if (field_bytes > size) __builtin_trap();
    return 0;
}
