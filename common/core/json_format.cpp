/*
 * Turns an ordered JSON value into indented text by recursion. One function chooses by the value's
 * type: it appends scalars directly and hands objects and arrays to a shared container writer,
 * which comes back to it for each child. The text grows in a single string passed down by
 * reference, and the nesting level travels as a parameter, so no other state is kept. Members come
 * out in the order in which the value holds them.
 */
#include "json_format.h"

#include <cstdio>

namespace kairon {
namespace {

constexpr std::string_view line_break = "\r\n";

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 4, ' '); }

void append_string(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_value(std::string& out, const nlohmann::ordered_json& value, int level);

// An object's members or an array's elements, each on a line of its own one level deeper;
// `append_one` writes one of them.
template <class Items, class AppendOne>
void append_container(std::string& out, const Items& items, char open, char close, int level, AppendOne append_one) {
    // An empty container stays on its line as {} or [], without the line breaks used below.
    if (items.begin() == items.end()) {
        out += open;
        out += close;
        return;
    }
    out += open;
    bool first = true;
    for (const auto& item : items) {
        // The comma goes before every item but the first, so none is left after the last one.
        if (!first) out += ',';
        first = false;
        out += line_break;
        append_indent(out, level + 1);
        append_one(item);
    }
    out += line_break;
    append_indent(out, level);
    out += close;
}

void append_value(std::string& out, const nlohmann::ordered_json& value, int level) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::object:
        // The member's value gets level + 1, the level of its own line, so that the closing
        // bracket of a nested container lines up with the member's name.
        append_container(out, value.items(), '{', '}', level, [&](const auto& member) {
            append_string(out, member.key());
            out += ": ";
            append_value(out, member.value(), level + 1);
        });
        return;
    case nlohmann::ordered_json::value_t::array:
        append_container(out, value, '[', ']', level,
                         [&](const nlohmann::ordered_json& element) { append_value(out, element, level + 1); });
        return;
    case nlohmann::ordered_json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        return;
    case nlohmann::ordered_json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case nlohmann::ordered_json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    case nlohmann::ordered_json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case nlohmann::ordered_json::value_t::number_float:
        // The settings hold no fractions; the library's own form is good enough for a stray one.
        out += value.dump();
        return;
    // Besides null itself, binary and discarded values end here, since JSON has no text for them.
    default:
        out += "null";
        return;
    }
}

}  // namespace

std::string format_json(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

}  // namespace kairon
