#pragma once

#include <functional>
#include <vector>

#include "ui/control.h"
#include "ui/frame.h"
#include "ui/theme.h"

namespace kairon::ui {

struct TabsArgs {
    TabStyle style = theme().tab;
};

// A tab control with one page container per tab; only the selected page is shown.
class Tabs : public Control, public Container {
public:
    bool create(Container& parent, const TabsArgs& args = {});
    HWND container_hwnd() const override { return hwnd(); }

    Frame& add_page(const std::wstring& caption, const Insets& inner_margin = {});
    // A page whose controls are made when it is first shown (by select() or a click on its tab),
    // so that a window with many tabs opens with only the one in front built.
    Frame& add_page(const std::wstring& caption, const Insets& inner_margin, std::function<void(Frame&)> fill);
    std::size_t page_count() const { return pages_.size(); }
    Frame& page(std::size_t index) { return *pages_.at(index); }
    std::size_t selected() const;
    void select(std::size_t index);

    void place(const Rect& bounds, int dpi) override;
    void relayout() override;

    std::function<void(std::size_t)> on_change{};

protected:
    Size natural_size(int dpi) override;
    bool keeps_measure() const override { return false; }
    LRESULT on_notify(const NMHDR& header) override;

private:
    void show_selected();
    std::vector<Frame*> pages_;
    std::vector<std::function<void(Frame&)>> fills_;  // pending, by page
};

}  // namespace kairon::ui
