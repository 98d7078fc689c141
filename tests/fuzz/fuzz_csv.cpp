// The CSV reader and the holiday date of each record's first field.
#include <cstddef>
#include <cstdlib>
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
        if (++records > size) std::abort();
        for (const std::string& field : fields) field_bytes += field.size();
        if (!fields.empty()) {
            if (const auto date = parse_holiday_date_field(fields.front())) {
                if (!is_valid_date(date->year, date->month, date->day)) std::abort();
            }
        }
    }
    if (field_bytes > size) std::abort();
    return 0;
}
