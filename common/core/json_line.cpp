/*
 * Reads one line as a JSON object in two stages. A small hand-written reader walks the line once
 * and stores views into it; when it gives up for whatever reason, its partial result is dropped
 * and the JSON library parses the line from the start. In the first case the caller's line must
 * outlive the result, in the second the result owns the document that its views point into.
 * Lookups then work on the same member list either way.
 */
#include "json_line.h"

#include <limits>

#include "text.h"

namespace kairon {
namespace {

using Members = std::vector<std::pair<std::string_view, JsonScalar>>;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The quick reading: a flat object of plain values, or nothing for anything else, which the
// library then reads (and refuses where the line is not JSON).
class FlatObjectReader {
public:
    explicit FlatObjectReader(std::string_view text) : text_(text) {}

    // Each step consumes its characters by moving at_ forward and nothing moves it back, so a
    // reader serves for one call. On false, `members` may already hold the pairs read before the
    // failure and must be discarded.
    bool read(Members& members) {
        skip_space();
        if (!take('{')) return false;
        skip_space();
        if (!take('}')) {
            for (;;) {
                std::pair<std::string_view, JsonScalar> member;
                skip_space();
                if (!read_text(member.first)) return false;
                skip_space();
                if (!take(':')) return false;
                skip_space();
                if (!read_value(member.second)) return false;
                members.push_back(member);
                skip_space();
                if (take('}')) break;
                // After a comma the loop demands another member, so {"a":1,} fails at the next
                // read_text.
                if (!take(',')) return false;
            }
        }
        skip_space();
        return at_ == text_.size();
    }

private:
    void skip_space() {
        while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool take_word(std::string_view word) {
        // Near the end of the text substr yields a shorter piece, which compares unequal. What
        // follows the word is not looked at here: in "truex" the x fails in read(), which expects
        // a comma or brace.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // A text without escapes or control characters, in well-formed UTF-8.
    bool read_text(std::string_view& text) {
        if (!take('"')) return false;
        const std::size_t start = at_;
        bool ascii = true;
        for (; at_ < text_.size(); ++at_) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') break;
            // An escape would need a rewritten copy of the text, while the result is a view into
            // the line; such lines are left to the library.
            if (byte == '\\' || byte < 0x20) return false;
            if (byte >= 0x80) ascii = false;
        }
        if (at_ >= text_.size()) return false;
        text = text_.substr(start, at_ - start);
        ++at_;
        return ascii || is_valid_utf8(text);
    }

    // A whole number as JSON writes it that fits into 64 bits.
    bool read_integer(std::int64_t& value) {
        const bool negative = take('-');
        const std::size_t start = at_;
        std::uint64_t magnitude = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            // The test for magnitude * 10 + digit overflowing, rearranged so that it cannot
            // overflow itself. After 1844674407370955161 a digit 5 still fits into 64 unsigned
            // bits, and a 6 is refused.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
            magnitude = magnitude * 10 + digit;
            ++at_;
        }
        const std::size_t digits = at_ - start;
        // Refuses a lone minus sign and leading zeros such as 007; a single 0 passes.
        if (digits == 0 || (digits > 1 && text_[start] == '0')) return false;
        // Without this check 1.5 would be taken as 1 with ".5" left over. Fractions and exponents
        // go to the library.
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // The negative range reaches one further: 9223372036854775808 is accepted only with a
        // minus sign.
        if (magnitude > most + (negative ? 1 : 0)) return false;
        // The negation is done in unsigned arithmetic, because the smallest 64-bit value has no
        // positive counterpart to negate.
        value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }

    bool read_value(JsonScalar& value) {
        if (at_ >= text_.size()) return false;
        const char first = text_[at_];
        if (first == '"') {
            value.kind = JsonScalar::Kind::text;
            return read_text(value.text);
        }
        if (first == '-' || (first >= '0' && first <= '9')) {
            value.kind = JsonScalar::Kind::integer;
            return read_integer(value.integer);
        }
        if (take_word("true") || take_word("false")) {
            value.kind = JsonScalar::Kind::boolean;
            value.boolean = first == 't';
            return true;
        }
        if (take_word("null")) {
            value.kind = JsonScalar::Kind::null;
            return true;
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

JsonScalar scalar_of(const nlohmann::json& value) {
    JsonScalar scalar;
    if (value.is_string()) {
        scalar.kind = JsonScalar::Kind::text;
        // The view points into the string held by `value`, so the document must outlive the
        // scalar.
        scalar.text = *value.get_ptr<const std::string*>();
    } else if (value.is_number_unsigned()) {
        // Unsigned numbers are tested first because is_number_integer() is true for them as well.
        // One above the signed maximum keeps the kind `other`, as do fractions, objects and
        // arrays, which match no branch.
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            scalar.kind = JsonScalar::Kind::integer;
            scalar.integer = static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_integer()) {
        scalar.kind = JsonScalar::Kind::integer;
        scalar.integer = value.get<std::int64_t>();
    } else if (value.is_boolean()) {
        scalar.kind = JsonScalar::Kind::boolean;
        scalar.boolean = value.get<bool>();
    } else if (value.is_null()) {
        scalar.kind = JsonScalar::Kind::null;
    }
    return scalar;
}

}  // namespace

std::optional<JsonLineObject> JsonLineObject::read(std::string_view line) {
    JsonLineObject object;
    object.members_.reserve(8);
    if (FlatObjectReader(line).read(object.members_)) return object;
    return read_with_library(line);
}

std::optional<JsonLineObject> JsonLineObject::read_with_library(std::string_view line) {
    // With false as the last argument the parser does not throw; a malformed line gives a
    // discarded value, which is not an object. The document lives on the heap, so moving the
    // JsonLineObject leaves the strings under its views in place.
    auto document = std::make_unique<nlohmann::json>(nlohmann::json::parse(line.begin(), line.end(), nullptr, false));
    if (!document->is_object()) return std::nullopt;
    JsonLineObject object;
    object.members_.reserve(document->size());
    for (const auto& [key, value] : document->items()) object.members_.emplace_back(key, scalar_of(value));
    object.document_ = std::move(document);
    return object;
}

const JsonScalar* JsonLineObject::find(std::string_view key) const {
    // The quick reading keeps both members of {"a":1,"a":2} in the list, so the search runs from
    // the back and meets the 2 first. The returned pointer leads into members_ and lasts no longer
    // than that list.
    for (auto member = members_.rbegin(); member != members_.rend(); ++member) {
        if (member->first == key) return &member->second;
    }
    return nullptr;
}

}  // namespace kairon
