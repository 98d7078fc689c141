// The kit's widgets bind to the program's observable values.
#pragma once

#include "core/observable.h"

namespace kairon::ui {

using kairon::Binding;
using kairon::Observable;
using kairon::Subscription;

}  // namespace kairon::ui
