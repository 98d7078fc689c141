// The common ground of the kit's scrolling views: a control that holds controls and moves them
// vertically, by its scroll bar and by the mouse wheel, and lays them out again when resized.
#pragma once

#include <windows.h>

#include "ui/control.h"

namespace kairon::ui {

class ScrollingPanel : public Control, public Container {
public:
    HWND container_hwnd() const override { return hwnd(); }

protected:
    bool keeps_measure() const override { return false; }
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    // A request of the scroll bar (WM_VSCROLL's wparam), and the wheel turned by whole lines
    // (positive: towards the top). What a line is, the view says.
    virtual void scroll_by_bar(WPARAM wparam) = 0;
    virtual void scroll_by_lines(int lines) = 0;

private:
    int wheel_remainder_ = 0;
};

}  // namespace kairon::ui
