// One JSON object on a line, read for its members' plain values. The history's lines are flat
// objects of texts without escapes, whole numbers and booleans: those are read in place, quickly;
// any other line goes through the JSON library, which decides the same way about every line the
// quick reading accepts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kairon {

struct JsonScalar {
    // `other`: a number that is not a whole number within 64 bits, an object or an array.
    enum class Kind { text, integer, boolean, null, other };
    Kind kind = Kind::other;
    std::string_view text;  // the text without its quotes, escapes resolved
    std::int64_t integer = 0;
    bool boolean = false;

    friend bool operator==(const JsonScalar&, const JsonScalar&) = default;
};

class JsonLineObject {
public:
    // Nothing when the line is not exactly one JSON object (white space around it aside).
    static std::optional<JsonLineObject> read(std::string_view line);
    // The same through the JSON library alone, for the tests and the fuzzer.
    static std::optional<JsonLineObject> read_with_library(std::string_view line);

    // The member's value; of a name given twice, the last, as the JSON library keeps it.
    const JsonScalar* find(std::string_view key) const;
    const std::vector<std::pair<std::string_view, JsonScalar>>& members() const { return members_; }

private:
    // The library's document that the views point into, when it read the line; else they point
    // into the line itself.
    std::unique_ptr<nlohmann::json> document_;
    std::vector<std::pair<std::string_view, JsonScalar>> members_;
};

}  // namespace kairon
