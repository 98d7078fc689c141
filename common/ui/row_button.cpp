/*
 * Adds two key paths to a push button: Delete clicks it, and other messages pass the row's tab
 * edge before the button's own handling.
 */
#include "ui/row_button.h"

namespace kairon::ui {

bool RowButton::create(Container& parent, TabEdgeOwner& list, const ButtonArgs& args) {
    // Comes before the window is made, because handle_message uses edge_ without testing it.
    edge_.emplace(list, +1);
    if (!Button::create(parent, args)) return false;
    ::SendMessageW(hwnd(), BM_SETSTYLE, BS_OWNERDRAW, FALSE);
    return true;
}

LRESULT RowButton::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && wparam == VK_DELETE) {
        click();
        return 0;
    }
    const auto own = [&] { return Button::handle_message(message, wparam, lparam); };
    if (const auto result = edge_->handle(hwnd(), message, wparam, lparam, own)) return *result;
    return own();
}

}  // namespace kairon::ui
