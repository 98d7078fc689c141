// The monitor's reading of a holiday file: UTF-8 with ill-formed sequences dropped, then the dates.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include "core/holidays.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    HolidaySet holidays;
    add_holiday_dates_lenient(std::string_view(reinterpret_cast<const char*>(data), size), holidays);
    for (const std::string& entry : holidays.entries()) {
        if (!parse_date_iso(entry) || !holidays.contains(entry)) std::abort();
    }
    return 0;
}
