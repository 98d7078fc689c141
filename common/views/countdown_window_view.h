// The countdown window on screen: heading, red digits and the buttons of its variant.
#pragma once

#include <memory>

#include "core/countdown.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/label.h"
#include "ui/window.h"

namespace kairon {

class CountdownWindowView : public CountdownWindow {
public:
    // Opens the window, shown, at the centre of the screen.
    CountdownWindowView(const CountdownWindowContent& content, const CountdownButtons& buttons);
    ~CountdownWindowView() override;

    void set_digits(const std::string& digits) override;
    void raise() override;
    void make_topmost() override;
    void close() override;

    HWND hwnd() const { return window_.hwnd(); }

private:
    void build(const CountdownWindowContent& content);
    void grow_to_fit();
    ui::Button& add_button(ui::Container& parent, const wchar_t* text, std::function<void()> handler);

    ui::Window window_;
    ui::Frame* outer_ = nullptr;
    ui::Label* digits_ = nullptr;
    CountdownButtons buttons_;
};

}  // namespace kairon
