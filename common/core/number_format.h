#pragma once

#include <string>

namespace kairon {

// The shortest decimal text that reads back as the same double, always with a fraction or an
// exponent ("61.0", "3600.25", "1765790000.123456"), as diagnostics and stored times show it.
std::string format_float(double value);

}  // namespace kairon
