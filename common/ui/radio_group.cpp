/*
 * Mirrors one bound value onto a set of radio buttons that each know their group and a slot
 * number. A click travels from on_command through the group's clicked, which writes the slot's
 * value and then shows the result on every button. Group and buttons hold plain pointers to each
 * other, and whichever is destroyed first clears the other's, so they may go in either order.
 */
#include "ui/radio_group.h"

#include <algorithm>

namespace kairon::ui {

RadioButton::~RadioButton() {
    if (group_) group_->detach(this);
}

bool RadioButton::create(Container& parent, RadioGroupBase& group, std::size_t slot, const RadioButtonArgs& args) {
    style_ = args.style;
    slot_ = slot;
    // BS_RADIOBUTTON rather than the automatic kind: the group sets the marks, across containers.
    if (!create_system_control(parent, L"BUTTON", args.text, BS_RADIOBUTTON | WS_TABSTOP, 0, args.style.font)) {
        return false;
    }
    group.attach(this);
    return true;
}

bool RadioButton::checked() const {
    return hwnd() && ::SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void RadioButton::click() {
    if (group_) group_->clicked(slot_);
}

// shown_on_ starts empty, so the first call on a live window sends the mark whichever way it is.
void RadioButton::show(bool on) {
    // A group of many buttons is refreshed whole; only those that change are told.
    if (!hwnd() || shown_on_ == on) return;
    shown_on_ = on;
    ::SendMessageW(hwnd(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

Size RadioButton::natural_size(int dpi) { return toggle_size(text_extent(text(), dpi), style_.padding, dpi); }

void RadioButton::on_command(WORD code) {
    if (code == BN_CLICKED) click();
}

HBRUSH RadioButton::on_color(HDC dc, Color parent_background) { return toggle_color(dc, style_, parent_background); }

RadioGroupBase::~RadioGroupBase() {
    // Buttons that outlive the group then ignore clicks and skip detach.
    for (RadioButton* button : buttons_) button->group_ = nullptr;
}

void RadioGroupBase::attach(RadioButton* button) {
    button->group_ = this;
    buttons_.push_back(button);
    // holds reads the slot's value, so RadioGroup::add stores the value before it creates the
    // button.
    button->show(holds(button->slot_));
}

void RadioGroupBase::detach(RadioButton* button) {
    buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), button), buttons_.end());
}

void RadioGroupBase::refresh() {
    for (RadioButton* button : buttons_) button->show(holds(button->slot_));
}

void RadioGroupBase::clicked(std::size_t slot) {
    choose(slot);
    // Needed even after choose, since a binding without watch reports no change.
    refresh();
    if (on_change) on_change();
}

}  // namespace kairon::ui
