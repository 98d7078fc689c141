#pragma once

#include "ui/control.h"
#include "ui/theme.h"

namespace kairon::ui {

struct BusyBarArgs {
    Size size{240, 16};  // pixels at 96 DPI
};

// A bar that runs to and fro while work of unknown length goes on.
class BusyBar : public Control {
public:
    bool create(Container& parent, const BusyBarArgs& args = {});

protected:
    Size natural_size(int dpi) override;

private:
    Size size_;
};

}  // namespace kairon::ui
