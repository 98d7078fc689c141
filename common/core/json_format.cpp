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

void append_value(std::string& out, const nlohmann::ordered_json& value, int level) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            out += line_break;
            append_indent(out, level + 1);
            append_string(out, key);
            out += ": ";
            append_value(out, member, level + 1);
        }
        out += line_break;
        append_indent(out, level);
        out += '}';
        return;
    }
    case nlohmann::ordered_json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            out += line_break;
            append_indent(out, level + 1);
            append_value(out, element, level + 1);
        }
        out += line_break;
        append_indent(out, level);
        out += ']';
        return;
    }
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
