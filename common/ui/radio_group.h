// Radio buttons bound to one value. The buttons may lie in different containers (one per row
// of a list, say); the group, not the window hierarchy, decides which one is on.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ui/check_box.h"
#include "ui/control.h"
#include "ui/observable.h"
#include "ui/theme.h"

namespace kairon::ui {

class RadioGroupBase;

struct RadioButtonArgs {
    std::wstring text{};
    ToggleStyle style = theme().radio_button;
};

class RadioButton : public Control {
public:
    ~RadioButton() override;
    bool create(Container& parent, RadioGroupBase& group, std::size_t slot, const RadioButtonArgs& args);
    bool checked() const;
    void click();
    std::size_t slot() const { return slot_; }

protected:
    Size natural_size(int dpi) override;
    void on_command(WORD code) override;
    HBRUSH on_color(HDC dc, Color parent_background) override;

private:
    friend class RadioGroupBase;
    void show(bool on);
    ToggleStyle style_;
    RadioGroupBase* group_ = nullptr;
    std::size_t slot_ = 0;
    std::optional<bool> shown_on_;
};

class RadioGroupBase {
public:
    RadioGroupBase() = default;
    RadioGroupBase(const RadioGroupBase&) = delete;
    RadioGroupBase& operator=(const RadioGroupBase&) = delete;
    virtual ~RadioGroupBase();

    // Shows the bound value on every button.
    void refresh();
    // Called after a click has written a new value.
    std::function<void()> on_change{};

protected:
    virtual bool holds(std::size_t slot) const = 0;
    virtual void choose(std::size_t slot) = 0;

private:
    friend class RadioButton;
    void attach(RadioButton* button);
    void detach(RadioButton* button);
    void clicked(std::size_t slot);
    std::vector<RadioButton*> buttons_;
};

template <class T>
class RadioGroup : public RadioGroupBase {
public:
    explicit RadioGroup(Binding<T> value) : value_(std::move(value)) {
        if (value_.watch) watch_ = value_.watch([this] { refresh(); });
    }

    // A button in `parent` that sets the value to `value` when chosen.
    RadioButton& add(Container& parent, T value, const RadioButtonArgs& args) {
        values_.push_back(std::move(value));
        RadioButton& button = parent.add<RadioButton>(*this, values_.size() - 1, args);
        return button;
    }
    const T& value_of(std::size_t slot) const { return values_[slot]; }
    // The button of that slot stands for another value from now on.
    void set_value(std::size_t slot, T value) {
        values_[slot] = std::move(value);
        refresh();
    }

protected:
    bool holds(std::size_t slot) const override { return value_.get && value_.get() == values_[slot]; }
    void choose(std::size_t slot) override {
        if (value_.set) value_.set(values_[slot]);
    }

private:
    Binding<T> value_;
    std::vector<T> values_;
    Subscription watch_;
};

}  // namespace kairon::ui
