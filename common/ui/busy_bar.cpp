/*
 * Shows the system's progress bar in its marquee form, which moves on every 30 milliseconds
 * without being given a position.
 */
#include "ui/busy_bar.h"

#include "ui/dpi.h"

namespace kairon::ui {

bool BusyBar::create(Container& parent, const BusyBarArgs& args) {
    size_ = args.size;
    if (!create_system_control(parent, PROGRESS_CLASSW, L"", PBS_MARQUEE, 0, theme().label.font)) return false;
    ::SendMessageW(hwnd(), PBM_SETMARQUEE, TRUE, 30);
    return true;
}

Size BusyBar::natural_size(int dpi) { return scale(size_, dpi); }

}  // namespace kairon::ui
