// A label that names the control after it for screen readers, which take an edit's name from the
// static text just before it; it takes no room and shows nothing.
#pragma once

#include "ui/label.h"

namespace kairon::ui {

class NameLabel : public Label {
protected:
    Size natural_size(int) override { return {}; }
};

}  // namespace kairon::ui
