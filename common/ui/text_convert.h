// The kit's texts are UTF-16; the rest of the programs speak UTF-8. The conversions live with the
// other Win32 helpers and are only brought into this namespace.
#pragma once

#include "os/win32/win32_util.h"

namespace kairon::ui {

using kairon::to_utf8;
using kairon::to_wide;

}  // namespace kairon::ui
