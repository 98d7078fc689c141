/*
 * Keeps the one Theme, made at the first call.
 */
#include "ui/theme.h"

namespace kairon::ui {

Theme& theme() {
    static Theme current;
    return current;
}

}  // namespace kairon::ui
