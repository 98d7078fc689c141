/*
 * Reads and writes the separated lists of account names and SIDs. Both readers split with
 * for_each_part, but parse_account_list refuses the whole text for one empty name, while
 * split_sids leaves out parts that is_sid_text does not accept.
 */
#include "protection.h"

#include "text.h"

namespace kairon {
namespace {

// Hands over empty parts too: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// part.
template <class Take>
void for_each_part(std::string_view text, char separator, Take take) {
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        take(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace

std::optional<std::vector<std::string>> parse_account_list(std::string_view text) {
    std::vector<std::string> names;
    bool valid = true;
    for_each_part(text, ',', [&](std::string_view part) {
        const std::string name(strip_white_space(part));
        if (name.empty()) valid = false;
        names.push_back(name);
    });
    if (!valid || names.empty()) return std::nullopt;
    return names;
}

// Checks the form alone, not whether such an account exists. "S-1-5-18" passes; "S-1-", "S-1-5-"
// and "S-1-5--18" fail, because a dash must follow a digit and the text must end in one.
bool is_sid_text(std::string_view text) {
    if (!text.starts_with("S-1-") || text.size() > 184) return false;
    bool digit_seen = false;
    for (const char c : text.substr(4)) {
        if (c >= '0' && c <= '9') {
            digit_seen = true;
        } else if (c == '-' && digit_seen) {
            digit_seen = false;
        } else {
            return false;
        }
    }
    return digit_seen;
}

// The set is sorted and without duplicates, so equal sets give the same text.
std::string join_sids(const std::set<std::string>& sids) {
    std::string text;
    for (const std::string& sid : sids) {
        if (!is_sid_text(sid)) continue;
        if (!text.empty()) text += ';';
        text += sid;
    }
    return text;
}

std::set<std::string> split_sids(std::string_view text) {
    std::set<std::string> sids;
    for_each_part(text, ';', [&](std::string_view part) {
        const std::string sid(strip_white_space(part));
        if (is_sid_text(sid)) sids.insert(sid);
    });
    return sids;
}

}  // namespace kairon
