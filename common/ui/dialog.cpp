/*
 * Runs a modal dialog from its window to its result: the handlers for closing and Escape are set,
 * the controls are built, and only then is the window placed, shown and given its nested loop.
 * end() stores the answer in result_ before it closes the window, and run() reads it afterwards.
 */
#include "ui/dialog.h"

namespace kairon::ui {

int Dialog::run(const DialogArgs& args, int closed_result) {
    closed_result_ = closed_result;
    result_.reset();
    WindowArgs window_args;
    window_args.title = args.title;
    window_args.client_size = args.client_size;
    window_args.resizable = args.resizable;
    window_args.min_client_size = args.min_client_size;
    window_args.owner = args.owner;
    window_args.placement = args.placement;
    window_args.position = args.position;
    if (!window_.create(window_args)) return closed_result;
    window_.on_close = [this] {
        on_close_button();
        return false;
    };
    window_.on_escape = [this] {
        // A cancel button that is disabled leaves Escape without effect; the dialog does not fall
        // back on closing.
        if (cancel_button_ && cancel_button_->hwnd() && cancel_button_->is_enabled()) {
            cancel_button_->click();
        } else if (!cancel_button_) {
            end(closed_result_);
        }
    };
    // A dialog that could not be built whole is not shown: it ends as if it had been closed.
    if (!build_controls(window_, [this] { build(); })) {
        window_.close();
        return closed_result;
    }
    place_window(args);
    window_.show();
    on_shown();
    // on_shown() may already have called end().
    if (is_open()) window_.run_modal();
    return result_.value_or(closed_result_);
}

void Dialog::place_window(const DialogArgs& args) {
    if (args.placement == Placement::CenterOnOwner && args.owner && ::IsWindowVisible(args.owner)) {
        window_.center_on(args.owner);
    } else if (args.placement != Placement::Explicit) {
        window_.center_on();
    }
}

void Dialog::on_close_button() { end(closed_result_); }

void Dialog::end(int result) {
    // The first result stays; a later end() cannot replace it.
    if (!result_) result_ = result;
    window_.close();
}

}  // namespace kairon::ui
