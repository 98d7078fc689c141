// The layout in which the settings file is written, so that it stays readable and editable by
// hand: four-space indent, CR LF, one member per line, non-ASCII text as itself.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kairon {

// The value as JSON text, without a line break at the end. Strings are written as their bytes,
// escaping only the quotation mark, the backslash and the control characters below U+0020.
std::string format_json(const nlohmann::ordered_json& value);

}  // namespace kairon
