// A restriction rule as the manager reads, edits, checks and writes it: its times are kept as
// the hour and minute texts that were read or typed, and become "HH:MM" only in the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kairon {

// The keys of a rule's days, in the order of the file; the index of a weekday key is the
// weekday's number (0 = Sunday), and the holiday flag comes last.
inline constexpr std::array<std::string_view, 8> DAY_KEYS = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", "hol"};
inline constexpr std::size_t HOLIDAY_DAY_INDEX = 7;

struct RuleRecord {
    std::int64_t id = -1;
    std::string name;
    bool active = true;
    std::string start_hour = "00";
    std::string start_minute = "00";
    std::string end_hour = "00";
    std::string end_minute = "00";
    std::array<bool, 8> days{};  // indexed as DAY_KEYS

    friend bool operator==(const RuleRecord&, const RuleRecord&) = default;
};

// A time part as the file holds it: zeros added on the left up to two characters; a text of two
// or more characters stays as it is (7 → 07, "" → 00, 123 → 123).
std::string zero_filled(std::string_view part);

// "HH:MM" from the two parts, each zero-filled.
std::string rule_time_text(std::string_view hour, std::string_view minute);

// The parts of a stored time: the text before its first ":" and the text after it, up to a
// second ":" or the end (7:5 gives 7 and 5; 22:00:00 gives 22 and 00, with more parts).
// Nothing for a text without ":".
struct RuleTimeParts {
    std::string_view hour;
    std::string_view minute;
    bool more_parts = false;
};
std::optional<RuleTimeParts> split_rule_time(std::string_view text);

// Minutes of day of an hour and a minute text, each of ASCII digits with leading zeros allowed,
// without a range check (25 and 00 give 1500, 7 and 75 give 495). Nothing for an empty part, any
// other character, or a result too large to compute with.
std::optional<int> rule_time_minutes(std::string_view hour, std::string_view minute);

}  // namespace kairon
